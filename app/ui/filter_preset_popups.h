#pragma once
// Filter presets: the chains of all video objects of the scene in one file, each tagged with its object's
// name, kept by name in the "filter_presets" folder of the open workspace's user-interface folder.
// "Load Presets" lists that folder and applies the picked preset; "Save Preset" names and writes one.
//
// A preset file is a compact JSON array of filter chains (see filter_chain.h), each with "Name".
// Thread rules: user-interface thread, inside the pop-up step.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin_host/flt_creator.h"
#include "app/ui/filter_file_popups.h"
#include "app/ui/popup.h"
#include "engine/game_object.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo {

using VideoObjects = std::vector<std::shared_ptr<engine::IGameObject>>;

inline constexpr std::string_view preset_folder_name = "filter_presets";

// The first video source of the object's video player; null when it has no player or no video.
media::IVideoSource* video_source_of(const engine::IGameObject& object);

// The preset folder of a base folder.
std::string preset_folder(std::string_view base_folder);

class LoadPresetUI : public IPopUp {
public:
  // Lists the preset folder of `base_folder` once.
  LoadPresetUI(VideoObjects objects, std::string base_folder);

  void set_filter_creator(std::shared_ptr<vid::IFltCreator> creator) { creator_ = std::move(creator); }
  // Every entry of the preset folder (files and folders alike), full paths in generic form.
  void list_presets();
  const std::vector<std::string>& presets() const { return presets_; }
  void select(std::int32_t index) { selected_ = index; }
  std::int32_t selected() const { return selected_; }
  // Applies the preset at the selected index to the video objects it names; what went wrong, empty when all
  // went well. A preset that cannot be read changes no chain.
  std::string load_selected();

  // The name a preset is listed under: its file name without the last extension.
  static std::string preset_label(const std::string& path);

protected:
  void exec_code() override;

private:
  VideoObjects objects_;
  std::string base_folder_;
  std::shared_ptr<vid::IFltCreator> creator_;
  std::vector<std::string> presets_;
  std::int32_t selected_ = 0;
};

class SavePresetUI : public IPopUp {
public:
  static constexpr std::size_t name_size = 200;

  SavePresetUI(VideoObjects objects, std::string base_folder);

  void set_filter_creator(std::shared_ptr<vid::IFltCreator> creator) { creator_ = std::move(creator); }
  void set_name(std::string_view name) { fill_text(name_, name); }
  std::string name_text() const { return name_.data(); }

  // Why `name` cannot name a preset ("" when it can): it is empty, or holds a path separator, which would put
  // the file outside the preset folder.
  static std::string check_preset_name(std::string_view name);
  // "<base>/filter_presets/<name>.json".
  static std::string preset_path(std::string_view base_folder, std::string_view name);
  // Writes the chains of the objects that have a video source; logs "Preset Saved in Location {}" only when
  // the whole file was written.
  FileWriteResult save(const VideoObjects& objects, const std::string& base_folder, const std::string& name) const;

protected:
  void exec_code() override;

private:
  VideoObjects objects_;
  std::array<char, name_size> name_{};
  std::string base_folder_;
  std::shared_ptr<vid::IFltCreator> creator_;
  std::string message_;
};

} // namespace ostrel::kelvo
