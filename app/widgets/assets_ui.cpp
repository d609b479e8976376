/*
 * Draws the asset browser in immediate mode: each frame run_widgets fetches the stores through
 * access(), lays out the category buttons and draws the chosen category's panel, an add action
 * followed by a list. The lists read a store or the registry afresh and go through shared helpers
 * that wrap entries into rows and submit only those in view. What has to outlast a frame, such as
 * typed text, the material being edited and a pending warning, is kept in members. Pop-ups are
 * opened and begun at the same ImGui id level, which the order of calls in the dialogs depends on.
 */
#include "app/widgets/assets_ui.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/media_edit_popups.h"
#include "app/ui/media_select_popups.h"
#include "app/ui/popup.h"
#include "app/ui/popup_widgets.h"
#include "app/ui/ui_constants.h"
#include "app/widgets/record_selectables.h"
#include "app/workspace/model/app_backend.h"
#include "base/file_checks.h"

namespace ostrel::kelvo {
namespace {

const ImVec2 tile_size{90.0F, 90.0F};
// The panel beside the category buttons needs room for two material entries, else it goes below them.
constexpr float panel_least_width = 300.0F;
// These three texts are ImGui pop-up ids: confirm_texture returns one, add_new_texture opens it,
// and the warning_modal call with the same id shows it. A different spelling at one of these
// places would leave the warning closed.
constexpr const char* name_empty_warning = "Name Empty Warning";
constexpr const char* path_empty_warning = "Path Empty Warning";
constexpr const char* image_file_warning = "Image File Warning";

// One category button. `value` is what category_ holds and what both switches in panel() test; it
// is not the position in the table, since 3 is skipped. A new category needs a row in the table
// and a case in each switch.
struct Category {
  const char* button;
  std::uint8_t value;
  const char* heading;
};
constexpr Category categories_table[] = {{"Material", 0, " Materials"},
                                         {"Textures", 1, " Textures"},
                                         {"Meshes", 2, " Meshes"},
                                         {"Media Sources", 4, "Media Sources"},
                                         {"Media Sinks", 5, "Media Sinks"},
                                         {"Media Players", 6, "Media Players"},
                                         {"Media Streamers", 7, "Media Streamers"}};

} // namespace

// `width + spacing` is divided because the last entry in a row needs no gap after it. With entries
// of 90, spacing 8 and no padding the step is 98: a width of 384 gives 392 / 98 = 4 entries, a
// width of 383 only 3. `most` must be at least 1, as std::clamp needs its lower bound not to
// exceed the upper.
std::size_t AssetsUI::entries_that_fit(float width, float entry_width, float spacing, float cell_padding,
                                       std::size_t most) {
  const float step = entry_width + 2.0F * cell_padding + spacing;
  // The tests keep a zero step out of the division and a negative width out of the conversion to
  // an unsigned type. The resulting 0 is raised to 1 by the clamp, so callers can divide by the
  // result.
  const auto fit = step > 0.0F && width > 0.0F ? static_cast<std::size_t>((width + spacing) / step) : 0;
  return std::clamp<std::size_t>(fit, 1, most);
}

std::string AssetsUI::tile_label(const std::string& name) {
  // A file's entry is named by its whole path; a tile has room for the start only, which is the folder.
  if (name.starts_with('/')) {
    const std::string file = std::filesystem::path(name).filename().string();
    // "/media/clip.mp4" is shown as "clip.mp4", but a path ending in a slash, such as "/media/",
    // has no file name and keeps its whole text.
    if (!file.empty()) {
      return file;
    }
  }
  return name;
}

namespace {

// An entry's button in the lists' grey; the position keeps entries of one name apart.
bool entry_button(const std::string& name, std::size_t index, ImVec2 size) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.27F, 0.27F, 0.27F, 1.0F));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.30F, 0.30F, 0.30F, 1.0F));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.30F, 0.30F, 0.30F, 1.0F));
  // ImGui shows only what stands before "##" but makes the id from the whole label, so "clip##0"
  // and "clip##1" look alike and still react separately. An empty name also gets a usable id this
  // way.
  const std::string label = AssetsUI::tile_label(name) + "##" + std::to_string(index);
  const bool pressed = ImGui::Button(label.c_str(), size);
  // The count must match the three pushes above, or the grey would carry over to the widgets drawn
  // next.
  ImGui::PopStyleColor(3);
  return pressed;
}

// As many entries of `size` to a row as the space left has room for, up to `most`.
std::size_t row_fitting(ImVec2 size, float cell_padding, std::size_t most) {
  return AssetsUI::entries_that_fit(ImGui::GetContentRegionAvail().x, size.x, ImGui::GetStyle().ItemSpacing.x,
                                    cell_padding, most);
}

// Only the rows in view are drawn; `entry` draws the entry at an index. Rows of `most` entries of `size`, fewer
// where the window is narrower, so that each shows its name.
template <typename Entry> void clipped_rows(std::size_t count, ImVec2 size, std::size_t most, Entry&& entry) {
  const std::size_t per_row = row_fitting(size, 0.0F, most);
  ImGuiListClipper clipper;
  // Ten entries at four to a row make (10 + 3) / 4 = 3 rows. The clipper takes all rows to be of
  // one height, so an entry that draws taller than its neighbours would upset the scroll range.
  clipper.Begin(static_cast<int>(AssetsUI::row_count(count, per_row)));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      for (std::size_t column = 0; column < per_row; ++column) {
        const std::size_t index = static_cast<std::size_t>(row) * per_row + column;
        // Only the last row can be partial: with ten entries at four to a row, row 2 holds the
        // indexes 8 and 9 and stops at 10.
        if (index >= count) {
          break;
        }
        if (column > 0) {
          ImGui::SameLine();
        }
        entry(index);
      }
    }
  }
}

// The same in a table.
template <typename Entry>
void clipped_table(const char* id, ImGuiTableFlags flags, std::size_t count, ImVec2 size, std::size_t most,
                   Entry&& entry) {
  // A table cell adds its padding on both sides of an entry, which plain rows do not have, so the
  // same width may hold fewer entries here than in clipped_rows.
  const std::size_t per_row = row_fitting(size, ImGui::GetStyle().CellPadding.x, most);
  // EndTable may only be called after a BeginTable that returned true, hence the early return.
  if (!ImGui::BeginTable(id, static_cast<int>(per_row), flags, ImVec2(0.0F, 0.0F))) {
    return;
  }
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(AssetsUI::row_count(count, per_row)));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      ImGui::TableNextRow();
      for (std::size_t column = 0; column < per_row; ++column) {
        const std::size_t index = static_cast<std::size_t>(row) * per_row + column;
        if (index >= count) {
          break;
        }
        ImGui::TableSetColumnIndex(static_cast<int>(column));
        entry(index);
      }
    }
  }
  ImGui::EndTable();
}

// A list's child window: its header and the entries, or only its empty text.
template <typename Body>
void list_child(const char* child, std::size_t count, const char* header, const char* empty, Body&& body) {
  // ImGui wants EndChild after each BeginChild, whatever that returned, so the result is not used
  // to skip anything.
  ImGui::BeginChild(child, ImVec2(0.0F, 0.0F));
  if (count == 0) {
    ImGui::TextUnformatted(empty);
  } else {
    ImGui::TextUnformatted(header);
    ImGui::Spacing();
    body();
  }
  ImGui::EndChild();
}

// A right-click menu on the last entry holding the given actions; each action closes the menu itself.
template <typename Body> void entry_menu(Body&& body) {
  // Without an id of its own the menu is tied to the last item drawn, so this has to come after
  // the entry's button and before another item in the same window. EndPopup belongs to the true
  // branch only.
  if (ImGui::BeginPopupContextItem()) {
    ImGui::Spacing();
    body();
    ImGui::EndPopup();
  }
}

// "Add New" opening the pop-up `popup`, which lists the registry's records.
template <typename Records, typename OnClick>
void add_new_from(const char* popup, const Records& records, OnClick&& on_click) {
  if (ImGui::Button("Add New", ui::button_size_80)) {
    // OpenPopup only marks the pop-up as open; the BeginPopup below draws it, in this frame and
    // the following ones, until it is closed. Both calls need the same id level.
    ImGui::OpenPopup(popup);
  }
  if (ImGui::BeginPopup(popup)) {
    record_selectables(records, on_click);
    ImGui::EndPopup();
  }
}

// The records filed under each creator's name, in the creators' order (records of other names are not listed).
template <typename Creators, typename Records>
typename Records::List creators_records(const Creators& creators, const Records& records) {
  typename Records::List listed;
  for (const auto& creator : creators) {
    for (auto& record : records.get(creator->get_name())) {
      listed.push_back(std::move(record));
    }
  }
  return listed;
}

} // namespace

AssetsUI::AssetsUI(std::string_view name) : WidgetInterface(name) {
  ui::fill_text(material_type_, "default");
  ui::fill_text(material_name_, "SampleMat1");
}

AssetsUI::~AssetsUI() {
  material_editor_ = nullptr;
  material_types_.clear();
}

// Only notes the request, because the click comes from a context menu inside the list's child
// window, where opening "MaterialEdit" would give it another id. list_materials opens it at its
// own level once the list is drawn. A previous editor is replaced, so no editing state passes from
// one material to the next through it.
void AssetsUI::edit_material(const std::weak_ptr<backend::Material>& material) {
  editing_material_ = material;
  material_editor_ = make_material_editor_ ? make_material_editor_() : nullptr;
  open_material_edit_ = true;
}

// A getter that was set wins over the application's back end. The pointers are fetched anew at
// each call and not stored in the widget. On the back-end path they are addresses of references
// and so not null; a custom getter has to fill in those that the chosen panels and actions use, as
// they are not tested before use.
AssetsAccess AssetsUI::access() const {
  if (access_) {
    return access_();
  }
  AppBackend& backend = app_service()->get_backend();
  assets::AssetsManager& manager = backend.get_assets_manager();
  return {&manager.get_material_store(), &manager.get_texture_store(),  &manager.get_mesh_store(),
          &manager.get_player_store(),   &manager.get_streamer_store(), &backend.get_media_assets()};
}

void AssetsUI::set_texture_name(std::string_view name) { ui::fill_text(texture_name_, name); }

void AssetsUI::image_chosen(const ui::FileRetInfo& info) {
  // A choice that failed or brought no path leaves the path and name already in the dialog as they
  // are.
  if (!info.ok || info.path.empty()) {
    return;
  }
  ui::fill_text(image_path_, info.path);
  // The stem is taken from the answer itself, not from the buffer, so a path cut to fit does not
  // spoil the name. Only the last extension goes: "wood.old.png" becomes "wood.old".
  ui::fill_text(texture_name_, std::filesystem::path(info.path).stem().string());
  texture_name_prefilled_ = true;
}

std::string AssetsUI::confirm_texture() {
  // The name is tested before the path, so with both fields empty only the name warning appears.
  // Nothing is imported until all the checks have passed.
  if (texture_name_[0] == '\0') {
    return name_empty_warning;
  }
  if (image_path_[0] == '\0') {
    return path_empty_warning;
  }
  // The path may be typed: checked here, and a file that is no image is told as well.
  const std::string image_path = expand_home(image_path_.data());
  const FileCheck check = check_regular_file(image_path);
  if (!check.ok) {
    image_file_message_ = check.message;
    return image_file_warning;
  }
  // An import that throws a std::exception becomes a warning in the dialog instead of ending the
  // frame halfway through its open ImGui windows. The text quotes the path as typed, not the
  // expanded one.
  try {
    access().textures->import_texture(image_path, texture_name_.data());
  } catch (const std::exception& e) {
    image_file_message_ = fmt::format("{}: {}", image_path_.data(), e.what());
    return image_file_warning;
  }
  return {};
}

// The player is returned as the store gave it, possibly null. The null test and the count test
// guard the access to source 0, so a player without video is returned without the flip.
std::shared_ptr<media::IMediaPlayer> AssetsUI::add_player(const MSourceType& source) {
  auto player = access().players->add_player(source.name, source.source, source.source_flag);
  // The renderer takes the player's frames from its first video source.
  if (player && player->video_source_count() > 0) {
    player->get_video_source(0)->set_flip_vertical(true);
  }
  return player;
}

std::shared_ptr<media::IMediaStreamer> AssetsUI::add_streamer(const MSinkType& sink) {
  auto streamer = access().streamers->add_streamer(sink.name, sink.sink);
  // As with players, a null streamer or one without a video sink skips the flip and is still
  // returned.
  if (streamer && streamer->video_sink_count() > 0) {
    streamer->get_video_sink()->set_flip_vertical(true);
  }
  return streamer;
}

namespace {

// The category buttons, all as wide as the longest name needs (at the font in use), at least 130 pixels.
ImVec2 category_button() {
  float widest = 0.0F;
  for (const Category& category : categories_table) {
    widest = std::max(widest, ImGui::CalcTextSize(category.button).x);
  }
  return {std::max(ui::button_size_130.x, widest + 2.0F * ImGui::GetStyle().FramePadding.x), ui::button_size_130.y};
}

// Their column beside the panel: the buttons and the child window's padding and scroll bar.
float category_column(ImVec2 button) { return button.x + 45.0F; }

} // namespace

void AssetsUI::run_widgets() {
  // Fetched once per frame, so the add action and the list drawn below it work on the same stores.
  const AssetsAccess stores = access();
  ImGui::BeginChild("AssetsList", ImVec2(0.0F, 0.0F));
  ImGui::Spacing();
  // In a narrow column the categories go above the panel, so that the panel keeps room for its names.
  const bool beside = ImGui::GetContentRegionAvail().x >= category_column(category_button()) + panel_least_width;
  // With buttons 130 wide the column takes 130 + 45 = 175, so the categories stand beside the
  // panel from 475 pixels of width and above it below that.
  categories(beside);
  if (beside) {
    ImGui::SameLine(0.0F, 5.0F);
  }
  if (ImGui::BeginChild("Assets Value", ImVec2(0.0F, 0.0F))) {
    panel(stores);
  }
  // Both EndChild calls stand outside the condition, because a child window that is clipped or
  // collapsed still has to be ended.
  ImGui::EndChild();
  ImGui::EndChild();
}

void AssetsUI::categories(bool beside) {
  const ImVec2 button = category_button();
  const ImGuiStyle& style = ImGui::GetStyle();
  // The child window is not open yet, so its inner width is estimated from the space outside less
  // the padding. Seven buttons at three to a row give ceil(7 / 3) = 3 rows.
  const float rows =
      std::ceil(static_cast<float>(std::size(categories_table)) /
                static_cast<float>(entries_that_fit(ImGui::GetContentRegionAvail().x - 2.0F * style.WindowPadding.x,
                                                    button.x, style.ItemSpacing.x, 0.0F, std::size(categories_table))));
  // The height has to be known beforehand: a height of 0 means all that is left, which suits the
  // column beside the panel but would leave no room for a panel underneath.
  const float above_height = rows * (button.y + style.ItemSpacing.y) + 2.0F * style.WindowPadding.y;
  if (ImGui::BeginChild("Assets Category",
                        ImVec2(beside ? category_column(button) : 0.0F, beside ? 0.0F : above_height))) {
    // GetWindowContentRegionMax is relative to the window while GetItemRectMax is in screen
    // coordinates; adding the window's position makes the two comparable in the wrap test below.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (const Category& category : categories_table) {
      // Above the panel they run along the width, wrapping where it ends.
      if (!beside && &category != categories_table &&
          ImGui::GetItemRectMax().x + style.ItemSpacing.x + button.x <= right) {
        ImGui::SameLine();
      }
      if (ImGui::Button(category.button, button)) {
        // The panel is drawn after the buttons, so the new category already shows in this frame.
        category_ = category.value;
      }
    }
  }
  ImGui::EndChild();
}

void AssetsUI::panel(const AssetsAccess& stores) {
  // A value without a row in the table, such as 3 passed to set_category, leaves the heading empty
  // and falls to the default of both switches, so the panel stays blank.
  const char* heading = "";
  for (const Category& category : categories_table) {
    if (category.value == category_) {
      heading = category.heading;
    }
  }
  ImGui::TextUnformatted(heading);
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  switch (category_) {
  case 0:
    add_new_material(stores);
    break;
  case 1:
    add_new_texture();
    break;
  case 2:
    // Meshes cannot be added from here yet: the button stays visible, disabled, and says so.
    ImGui::BeginDisabled();
    ImGui::Button("Add New", ui::button_size_80);
    ImGui::EndDisabled();
    // A disabled item does not count as hovered unless this flag asks for it, so the tooltip would
    // not appear without it.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("Meshes come with imported models; they cannot be added here.");
    }
    break;
  case 4:
    if (ImGui::Button("Add New", ui::button_size_80)) {
      auto list = std::make_unique<SourcesSelect>(popup_context(), nullptr);
      // The pointer is copied out because `stores` lives only as long as this frame's run_widgets,
      // while the pop-up keeps the getter for longer. The registry itself must outlive the pop-up.
      MediaAssets* media = stores.media;
      list->set_media_assets([media]() -> MediaAssets& { return *media; });
      popup_context()->push(std::move(list));
    }
    break;
  case 5:
    if (ImGui::Button("Add New", ui::button_size_80)) {
      auto list = std::make_unique<SinksSelect>(popup_context());
      // Copied for the same reason as in the sources case: the getter outlives `stores`.
      MediaAssets* media = stores.media;
      list->set_media_assets([media]() -> MediaAssets& { return *media; });
      popup_context()->push(std::move(list));
    }
    break;
  case 6:
    add_new_player(stores);
    break;
  case 7:
    add_new_streamer(stores);
    break;
  default:
    break;
  }
  ImGui::Spacing();
  ImGui::Spacing();
  // The lists come after the add actions, so what an action has just put into a store can show in
  // the same frame.
  switch (category_) {
  case 0:
    list_materials(stores);
    break;
  case 1:
    list_textures(stores);
    break;
  case 2:
    list_meshes(stores);
    break;
  case 4:
    list_sources(stores);
    break;
  case 5:
    list_sinks(stores);
    break;
  case 6:
    list_players(stores);
    break;
  case 7:
    list_streamers(stores);
    break;
  default:
    break;
  }
}

void AssetsUI::add_new_material(const AssetsAccess& stores) {
  if (ImGui::Button("Add New", ui::button_size_80)) {
    ImGui::OpenPopup("AddNewMaterial");
  }
  if (!ImGui::BeginPopupModal("AddNewMaterial")) {
    return;
  }
  ImGui::TextUnformatted("Material Type: ");
  ImGui::SameLine();
  if (ImGui::Button(material_type_.data(), ui::button_size_130)) {
    ImGui::OpenPopup("ChooseMatType");
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("New materials are made of type default for now.");
  }
  if (ImGui::BeginPopup("ChooseMatType")) {
    for (const std::string& type : material_types_) {
      // A Selectable closes the pop-up it stands in when clicked, so choosing a type ends the
      // chooser and leaves the material dialog open.
      if (ImGui::Selectable(type.c_str(), false)) {
        ui::fill_text(material_type_, type);
      }
    }
    ImGui::EndPopup();
  }
  ImGui::Spacing();
  // The field edits the member buffer in place, so the text is still there after "Cancel" and when
  // the dialog is opened again. The buffer's size limits what can be typed.
  ImGui::InputText(" Material Name", material_name_.data(), material_name_.size());
  ImGui::Spacing();
  if (ImGui::Button("Confirm", ui::button_size_80)) {
    stores.materials->create_material(material_name_.data());
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ui::button_size_80)) {
    ImGui::CloseCurrentPopup();
  }
  ImGui::Spacing();
  ImGui::EndPopup();
}

void AssetsUI::add_new_texture() {
  if (ImGui::Button("Add New", ui::button_size_80)) {
    ImGui::OpenPopup("ChooseTextureImage");
  }
  if (!ImGui::BeginPopupModal("ChooseTextureImage", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    return;
  }
  if (ImGui::Button("Choose Image", ui::button_size_130)) {
    // The mailbox address is opened at the first request and the token is kept for later ones. The
    // answer arrives after this frame and goes to image_chosen, which fills the buffers the two
    // fields below show.
    if (!mail_token_) {
      mail_token_ = popup_context()->mailbox().open();
    }
    ui::FileSelectCreateInfo request;
    request.title = "Choose Image";
    request.is_file = true;
    request.filters = {".jpg", ".jpeg", ".png", ".bmp"};
    request.file_type = 7;
    app_service()->select_file(
        request, mail_token_.address().relay<ui::FileRetInfo>([this](ui::FileRetInfo info) { image_chosen(info); }));
  }
  ImGui::Spacing();
  ImGui::InputText(" Image", image_path_.data(), image_path_.size());
  ImGui::Spacing();
  // A name made from the file name is a suggestion: typing replaces it.
  if (ImGui::InputText(" Texture Name", texture_name_.data(), texture_name_.size(),
                       texture_name_prefilled_ ? ImGuiInputTextFlags_AutoSelectAll : ImGuiInputTextFlags_None)) {
    // InputText returns true once the text is changed, so the first edit ends the suggestion and
    // entering the field later no longer selects everything.
    texture_name_prefilled_ = false;
  }
  ImGui::Spacing();
  if (ImGui::Button("Confirm", ui::button_size_80)) {
    // The result is both verdict and pop-up id: empty closes the dialog, anything else opens that
    // warning over it and keeps the typed fields for another try.
    texture_warning_ = confirm_texture();
    if (texture_warning_.empty()) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::OpenPopup(texture_warning_.c_str());
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ui::button_size_80)) {
    ImGui::CloseCurrentPopup();
  }
  // These calls have to stay inside the dialog, at the level where OpenPopup was called above, or
  // the ids would not match.
  ui::warning_modal(name_empty_warning, "Texture Name not given. Texture not added.");
  ui::warning_modal(path_empty_warning, "Texture Path not given. Texture not added.");
  // The message is kept in a member because the warning is drawn in many frames after the
  // confirm_texture call that set it.
  ui::warning_modal(image_file_warning, image_file_message_ + ". Texture not added.");
  // A box the chooser's request brought (none installed) shows over this pop-up, not in its place.
  if (popup_context() != nullptr) {
    popup_context()->run_over();
  }
  ImGui::EndPopup();
}

void AssetsUI::add_new_player(const AssetsAccess& stores) {
  add_new_from("Player List", stores.media->sources(), [this](const MSourceType& source) { add_player(source); });
}

void AssetsUI::add_new_streamer(const AssetsAccess& stores) {
  add_new_from("Streamer List", stores.media->sinks(), [this](const MSinkType& sink) { add_streamer(sink); });
}

void AssetsUI::list_materials(const AssetsAccess& stores) {
  // The store hands out weak handles. Locking them first drops materials that are gone, so the
  // count and the row layout match what is drawn, and keeps the rest alive until the list is
  // finished.
  std::vector<std::shared_ptr<backend::Material>> materials;
  for (const auto& material : stores.materials->list_materials()) {
    if (auto held = material.lock()) {
      materials.push_back(std::move(held));
    }
  }
  list_child("MaterialsList", materials.size(), "Current Materials:", "No materials found in AssetStore", [&] {
    clipped_table("MaterialList", ImGuiTableFlags_ScrollY | ImGuiTableFlags_Hideable, materials.size(),
                  ui::button_size_130, table_columns, [&](std::size_t i) {
                    const auto& material = materials[i];
                    entry_button(material->name, i, ui::button_size_130);
                    if (ImGui::IsItemHovered()) {
                      ImGui::BeginTooltip();
                      ImGui::TextUnformatted(material->name.c_str());
                      ImGui::EndTooltip();
                    }
                    entry_menu([&] {
                      if (ImGui::Button("Edit", ui::button_size_80)) {
                        edit_material(material);
                        ImGui::CloseCurrentPopup();
                      }
                      if (ImGui::Button("Delete", ui::button_size_80)) {
                        // `materials` is a local list with its own shared handles, so removing one
                        // here upsets neither the loop nor the name being shown. The entry is gone
                        // when the list is next built.
                        stores.materials->remove_material(material);
                        ImGui::CloseCurrentPopup();
                      }
                    });
                  });
  });
  // Opened here, outside the list's child window and at the level of the BeginPopupModal below.
  // The flag is cleared first, so one "Edit" opens the dialog once and it can be closed again.
  if (open_material_edit_) {
    open_material_edit_ = false;
    ImGui::OpenPopup("MaterialEdit");
  }
  if (ImGui::BeginPopupModal("MaterialEdit", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Without an editor the name stands in. If the material is gone by then, the lock fails and
    // the dialog shows only its buttons.
    if (material_editor_) {
      material_editor_(editing_material_);
    } else if (auto material = editing_material_.lock()) {
      ImGui::TextUnformatted(material->name.c_str());
    }
    ImGui::Spacing();
    // The editor changes the material at once, so both buttons only close.
    if (ImGui::Button("OK", ui::button_size_60)) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ui::button_size_80)) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::Spacing();
    ImGui::EndPopup();
  }
}

void AssetsUI::list_textures(const AssetsAccess& stores) {
  const auto textures = stores.textures->list_textures();
  list_child("TexturesList", textures.size(), "Current Textures:", "No textures found in AssetStore", [&] {
    // The table id is the one list_materials uses as well; the tables stand in different child
    // windows, so ImGui keeps their states apart.
    clipped_table("MaterialList", ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ContextMenuInBody, textures.size(),
                  tile_size, table_columns, [&](std::size_t i) {
                    const auto& texture = textures[i];
                    entry_button(texture->name, i, tile_size);
                    entry_menu([&] {
                      if (ImGui::Button("Edit", ui::button_size_80)) {
                        ImGui::CloseCurrentPopup();
                        // A pop-up opened inside the menu would close together with it, so the
                        // editor is handed to the pop-up context instead.
                        popup_context()->push(std::make_unique<EditTexturePopUp>(texture));
                      }
                      if (ImGui::Button("Delete", ui::button_size_80)) {
                        stores.textures->remove_texture(texture);
                        ImGui::CloseCurrentPopup();
                      }
                    });
                  });
  });
}

void AssetsUI::list_meshes(const AssetsAccess& stores) {
  const auto meshes = stores.meshes->list_meshes();
  list_child("MeshesList", meshes.size(), "Current Meshes:", "No meshes found in AssetStore", [&] {
    clipped_rows(meshes.size(), tile_size, row_entries, [&](std::size_t i) {
      // A null entry, or one without a mesh, still gets a tile with no name, so the positions keep
      // matching the count given to the clipper.
      entry_button(meshes[i] && meshes[i]->mesh ? meshes[i]->mesh->name : std::string(), i, tile_size);
    });
  });
}

void AssetsUI::list_sources(const AssetsAccess& stores) {
  Sources& registry = stores.media->sources();
  const std::vector<MSourceType> sources = creators_records(stores.media->source_creators(), registry);
  list_child("Media Source List", sources.size(), "Current Sources:", "No Sources found in AssetStore", [&] {
    clipped_rows(sources.size(), tile_size, row_entries, [&](std::size_t i) {
      const MSourceType& source = sources[i];
      entry_button(source.name, i, tile_size);
      entry_menu([&] {
        if (ImGui::Button("Edit", ui::button_size_80)) {
          ImGui::CloseCurrentPopup();
          // The editor refers to its source by a weak handle, so an open pop-up does not keep a
          // removed source alive.
          std::weak_ptr<media::IMediaSource> handle = source.source;
          // The last record seen stands in once the source has been removed meanwhile.
          auto last = std::make_shared<MSourceType>(source);
          // The first function reads the current record for the editor, the second writes an
          // edited one back. Both find the source by its handle, not by name or position, since
          // those can change while the pop-up is open. They hold the registry by reference, so it
          // has to outlive the pop-up.
          popup_context()->push(std::make_unique<EditMSourcePopUp>(
              [&registry, handle, last]() -> MSourceType {
                auto held = handle.lock();
                for (const auto& [creator, list] : registry.data()) {
                  for (const MSourceType& record : list) {
                    // The test of `held` matters once the source is gone: a null handle would
                    // otherwise match a record whose own source is null.
                    if (held && record.source == held) {
                      *last = record;
                      return record;
                    }
                  }
                }
                // `last` is shared, so copies of this function see the same record, and a constant
                // lambda can still write to it.
                return *last;
              },
              [&registry, handle](const MSourceType& record) {
                // An edit that arrives after the source has gone is dropped.
                if (auto held = handle.lock()) {
                  registry.update(held, record);
                }
              }));
        }
        if (ImGui::Button("Delete", ui::button_size_80)) {
          // `sources` is a vector of its own, so the removal does not shift the entries still to
          // be drawn in this frame.
          registry.remove(source.source);
          ImGui::CloseCurrentPopup();
        }
      });
    });
  });
}

void AssetsUI::list_sinks(const AssetsAccess& stores) {
  Sinks& registry = stores.media->sinks();
  const std::vector<MSinkType> sinks = creators_records(stores.media->sink_creators(), registry);
  list_child("Media Sinks List", sinks.size(), "Current Sinks:", "No Sinks found in AssetStore", [&] {
    clipped_rows(sinks.size(), tile_size, row_entries, [&](std::size_t i) {
      entry_button(sinks[i].name, i, tile_size);
      ImGui::SameLine();
      // The visible text is the same for each sink, so the position after "##" gives each button
      // its own id.
      const std::string remove = "Delete##" + std::to_string(i);
      if (ImGui::Button(remove.c_str(), ui::button_size_80)) {
        // The loop runs over the local `sinks`, so the rest of the list is drawn as before and the
        // removed entry is missing from the next frame on.
        registry.remove(sinks[i].sink);
      }
    });
  });
}

// Players and streamers: tiles with a "Delete" menu that hands the entry's handle to `remove`.
template <typename Entries, typename Remove>
void AssetsUI::list_media_entries(const char* child, const Entries& entries, const char* header, const char* empty,
                                  Remove&& remove) {
  // Works for whatever list has size() and indexed entries with a `name` and a `handle`, which is
  // all that players and streamers need to share.
  list_child(child, entries.size(), header, empty, [&] {
    clipped_rows(entries.size(), tile_size, row_entries, [&](std::size_t i) {
      entry_button(entries[i].name, i, tile_size);
      entry_menu([&] {
        if (ImGui::Button("Delete", ui::button_size_80)) {
          remove(entries[i].handle);
          ImGui::CloseCurrentPopup();
        }
      });
    });
  });
}

void AssetsUI::list_players(const AssetsAccess& stores) {
  // Removal goes by the entry's handle, so of two players with one name the clicked one is meant.
  list_media_entries("Media Players List", stores.players->list_players(),
                     "Current Players:", "No Players found in AssetStore",
                     [&](const auto& player) { stores.players->remove_player(player); });
}

void AssetsUI::list_streamers(const AssetsAccess& stores) {
  list_media_entries("Media Streamers List", stores.streamers->list_streamers(),
                     "Current Streamers:", "No Streamers found in AssetStore",
                     [&](const auto& streamer) { stores.streamers->remove_streamer(streamer); });
}

} // namespace ostrel::kelvo
