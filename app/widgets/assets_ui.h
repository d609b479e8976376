#pragma once
// "Workspace Assets": browses and edits what the open workspace holds (materials, textures, meshes, and the media
// registry's sources, sinks, players and streamers). Category buttons on the left choose the panel on the right;
// each panel has an "Add New" action and the category's list, whose entries carry Edit and Delete actions. Every
// change goes straight to the asset stores or the registry; the lists are rebuilt every frame, and only the rows
// in view are drawn, so long lists stay cheap.
//
// Thread rules: user-interface thread only. The "Choose Image" answer arrives through the mailbox.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/ui_mailbox.h"
#include "app/ui/widget_window.h"
#include "app/workspace/model/asset_stores.h"

namespace ostrel::kelvo {

// The stores and the registry the widget works on; none of it is owned.
struct AssetsAccess {
  assets::IMaterialStore* materials = nullptr;
  assets::ITextureStore* textures = nullptr;
  assets::IMeshStore* meshes = nullptr;
  assets::IPlayerStore* players = nullptr;
  assets::IStreamerStore* streamers = nullptr;
  MediaAssets* media = nullptr;
};

class AssetsUI : public WidgetInterface {
public:
  static constexpr std::size_t image_path_size = 300;
  static constexpr std::size_t texture_name_size = 100;
  static constexpr std::size_t material_type_size = 30;
  static constexpr std::size_t material_name_size = 100;
  // Entries per row of the material and texture tables, and of the other lists.
  static constexpr std::size_t table_columns = 5;
  static constexpr std::size_t row_entries = 4;

  using AccessGetter = std::function<AssetsAccess()>;
  // Draws the material editing block for one material (the material editor's draw).
  using MaterialEditorDraw = std::function<void(const std::weak_ptr<backend::Material>&)>;

  explicit AssetsUI(std::string_view name);
  ~AssetsUI() override;

  // Where the stores are found; the application back end's unless set.
  void set_access(AccessGetter getter) { access_ = std::move(getter); }
  // Made anew at each material "Edit"; without one the edit dialog shows the material's name only.
  void set_material_editor(std::function<MaterialEditorDraw()> make) { make_material_editor_ = std::move(make); }

  // [SECTION] actions, as the buttons and dialogs do them
  void set_category(std::uint8_t category) { category_ = category; }
  std::uint8_t category() const { return category_; }
  // What the "Choose Image" answer does: the path, and its stem as the name, each cut to its buffer.
  void image_chosen(const ui::FileRetInfo& info);
  // The texture dialog's "Confirm": the id of the warning that refuses it, or empty once imported.
  std::string confirm_texture();
  std::string image_path() const { return image_path_.data(); }
  std::string texture_name() const { return texture_name_.data(); }
  void set_texture_name(std::string_view name);
  // A material's "Edit": a new editor, and the "MaterialEdit" dialog opens in the next frame that draws the
  // materials panel.
  void edit_material(const std::weak_ptr<backend::Material>& material);
  // A "Player List" click: a player for the registered source; its video is copied for the renderer.
  std::shared_ptr<media::IMediaPlayer> add_player(const MSourceType& source);
  std::shared_ptr<media::IMediaStreamer> add_streamer(const MSinkType& sink);

  // Entries of `entry_width` that fit side by side in `width`, `spacing` apart, each inside a cell of
  // `cell_padding` either side: at least one, at most `most`.
  static std::size_t entries_that_fit(float width, float entry_width, float spacing, float cell_padding,
                                      std::size_t most);
  // Rows of `count` entries laid out `per_row` to a row: whole rows, the last one partial.
  static std::size_t row_count(std::size_t count, std::size_t per_row) { return (count + per_row - 1) / per_row; }
  // What an entry's tile shows: the file name of an entry named by an absolute path, else the name.
  static std::string tile_label(const std::string& name);

protected:
  void run_widgets() override;

private:
  AssetsAccess access() const;
  // The category buttons: a column beside the panel, or rows above it.
  void categories(bool beside);
  void panel(const AssetsAccess& access);
  void add_new_material(const AssetsAccess& access);
  void add_new_texture();
  void add_new_player(const AssetsAccess& access);
  void add_new_streamer(const AssetsAccess& access);
  void list_materials(const AssetsAccess& access);
  void list_textures(const AssetsAccess& access);
  void list_meshes(const AssetsAccess& access);
  void list_sources(const AssetsAccess& access);
  void list_sinks(const AssetsAccess& access);
  void list_players(const AssetsAccess& access);
  void list_streamers(const AssetsAccess& access);
  template <typename Entries, typename Remove>
  void list_media_entries(const char* child, const Entries& entries, const char* header, const char* empty,
                          Remove&& remove);

  std::array<char, image_path_size> image_path_{};
  std::array<char, texture_name_size> texture_name_{};
  // The name came from the image's file name and is not edited yet: the field selects it when entered.
  bool texture_name_prefilled_ = false;
  std::string image_file_message_;
  std::vector<std::string> material_types_{"default", "emissive"};
  std::array<char, material_type_size> material_type_{};
  std::array<char, material_name_size> material_name_{};
  std::uint8_t category_ = 0;
  std::function<MaterialEditorDraw()> make_material_editor_;
  MaterialEditorDraw material_editor_;
  std::weak_ptr<backend::Material> editing_material_;
  bool open_material_edit_ = false;
  AccessGetter access_;
  UIMailbox::Token mail_token_;
  std::string texture_warning_; // opened in the next drawn frame
};

} // namespace ostrel::kelvo
