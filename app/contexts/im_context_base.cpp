/*
 * Sets up the ImGui theme, font, filter plug-ins and widgets once, then runs the editor's user
 * interface frame by frame. The constructor calls load_ui before register_filter_serializers,
 * because the second asks the plug-ins the first has loaded. draw takes in waiting answers,
 * imports and notices, then handles the keys, then runs widgets, menus and pop-ups. presentation_
 * and fit_screen_display_ link draw with the two presentation-mode methods: those set the flags
 * and draw acts on them. The presentation-layout pair works apart from these flags, on the menus
 * and the widgets' active state.
 */
#include "app/contexts/im_context_base.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include "app/editor_loaders.h"
#include "app/workspace/model/app_backend.h"
#include "backend/device/input_codes.h"
#include "base/logger.h"

namespace ostrel::kelvo {

namespace {

constexpr const char* kScreenDisplay = "Screen Display";
constexpr const char* kSettingsFile = "Init_Settings.ini";

// One line a model being read, over everything at the foot of the main window: the read runs off
// this thread, so the editor goes on drawing, and this says why the model is not there yet.
void draw_models_loading(const AppBackend& backend) {
  const auto loading = backend.models_loading();
  if (loading.empty()) {
    return;
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // ImGui renders the foreground list after its windows, so none of them covers the text. It takes
  // absolute coordinates, which is why viewport->Pos is added below.
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const ImVec2 pad(8.0F, 4.0F);
  float y = viewport->Pos.y + viewport->Size.y - pad.y - line * static_cast<float>(loading.size()) - 12.0F;
  for (const auto& [path, spent] : loading) {
    // The cast drops the fraction: 2.9 s spent is shown as 2 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(spent).count();
    const std::string text = fmt::format("Loading model {} ... {} s", path.generic_string(), seconds);
    const ImVec2 at(viewport->Pos.x + 12.0F, y);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    draw->AddRectFilled(ImVec2(at.x - pad.x, at.y - pad.y), ImVec2(at.x + size.x + pad.x, at.y + size.y + pad.y),
                        IM_COL32(20, 20, 20, 220), 3.0F);
    draw->AddText(at, IM_COL32(255, 255, 255, 255), text.c_str());
    y += line + 2.0F * pad.y;
  }
}

// The key code's number is used directly as ImGui's key index, here and in key_pressed, so
// whatever feeds KeysDown must use the same numbering.
bool key_down(input::Key_code key) { return ImGui::GetIO().KeysDown[static_cast<int>(key)]; }
// A fresh press this frame, key repeat left out.
bool key_pressed(input::Key_code key) { return ImGui::IsKeyPressed(static_cast<int>(key), false); }

void apply_style_values(ImGuiStyle& style) {
  style.WindowPadding = ImVec2(11.0F, 12.0F);
  style.WindowRounding = 0.0F;
  style.WindowBorderSize = 1.0F;
  style.WindowTitleAlign = ImVec2(0.5F, 0.5F);
  style.ChildRounding = 0.0F;
  style.ChildBorderSize = 1.0F;
  style.PopupRounding = 0.0F;
  style.PopupBorderSize = 1.0F;
  style.FramePadding = ImVec2(10.0F, 4.5F);
  style.FrameRounding = 0.0F;
  style.FrameBorderSize = 1.0F;
  style.ItemSpacing = ImVec2(12.0F, 5.0F);
  style.ItemInnerSpacing = ImVec2(6.0F, 4.0F);
  style.CellPadding = ImVec2(4.0F, 2.0F);
  style.ScrollbarSize = 9.0F;
  style.ScrollbarRounding = 0.0F;
  style.GrabMinSize = 10.0F;
  style.GrabRounding = 0.0F;
  style.TabRounding = 0.0F;
  style.TabBorderSize = 1.0F;
}

// The two docking colours of the theme have no slot in this ImGui and are left out.
void apply_colours(ImVec4* c) {
  c[ImGuiCol_Text] = ImVec4(1.00F, 1.00F, 1.00F, 1.00F);
  c[ImGuiCol_TextDisabled] = ImVec4(0.51F, 0.51F, 0.51F, 1.00F);
  c[ImGuiCol_WindowBg] = ImVec4(0.12F, 0.12F, 0.12F, 0.94F);
  c[ImGuiCol_ChildBg] = ImVec4(0.12F, 0.12F, 0.12F, 0.94F);
  c[ImGuiCol_PopupBg] = ImVec4(0.12F, 0.12F, 0.12F, 0.94F);
  c[ImGuiCol_Border] = ImVec4(0.56F, 0.57F, 0.58F, 0.27F);
  c[ImGuiCol_BorderShadow] = ImVec4(0.00F, 0.00F, 0.00F, 0.00F);
  c[ImGuiCol_FrameBg] = ImVec4(0.13F, 0.13F, 0.13F, 1.00F);
  c[ImGuiCol_FrameBgHovered] = ImVec4(0.21F, 0.21F, 0.21F, 1.00F);
  c[ImGuiCol_FrameBgActive] = ImVec4(0.21F, 0.21F, 0.21F, 1.00F);
  c[ImGuiCol_TitleBg] = ImVec4(0.12F, 0.12F, 0.12F, 0.94F);
  c[ImGuiCol_TitleBgActive] = ImVec4(0.15F, 0.15F, 0.15F, 1.00F);
  c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.10F, 0.10F, 0.10F, 0.94F);
  c[ImGuiCol_MenuBarBg] = ImVec4(0.00F, 0.00F, 0.00F, 1.00F);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0.02F, 0.02F, 0.02F, 0.53F);
  c[ImGuiCol_ScrollbarGrab] = ImVec4(0.31F, 0.31F, 0.31F, 1.00F);
  c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.41F, 0.41F, 0.41F, 1.00F);
  c[ImGuiCol_ScrollbarGrabActive] = ImVec4(0.51F, 0.51F, 0.51F, 1.00F);
  c[ImGuiCol_CheckMark] = ImVec4(0.17F, 0.27F, 0.62F, 1.00F);
  c[ImGuiCol_SliderGrab] = ImVec4(0.17F, 0.27F, 0.62F, 1.00F);
  c[ImGuiCol_SliderGrabActive] = ImVec4(0.17F, 0.27F, 0.62F, 1.00F);
  c[ImGuiCol_Button] = ImVec4(0.14F, 0.17F, 0.38F, 0.84F);
  c[ImGuiCol_ButtonHovered] = ImVec4(0.18F, 0.23F, 0.52F, 0.84F);
  c[ImGuiCol_ButtonActive] = ImVec4(0.18F, 0.23F, 0.52F, 0.84F);
  c[ImGuiCol_Header] = ImVec4(0.10F, 0.10F, 0.10F, 1.00F);
  c[ImGuiCol_HeaderHovered] = ImVec4(0.19F, 0.19F, 0.19F, 1.00F);
  c[ImGuiCol_HeaderActive] = ImVec4(0.19F, 0.19F, 0.19F, 1.00F);
  c[ImGuiCol_Separator] = ImVec4(1.00F, 1.00F, 1.00F, 0.30F);
  c[ImGuiCol_SeparatorHovered] = ImVec4(1.00F, 1.00F, 1.00F, 0.90F);
  c[ImGuiCol_SeparatorActive] = ImVec4(1.00F, 1.00F, 1.00F, 0.90F);
  c[ImGuiCol_ResizeGrip] = ImVec4(0.38F, 0.64F, 0.96F, 0.20F);
  c[ImGuiCol_ResizeGripHovered] = ImVec4(0.51F, 0.73F, 0.99F, 0.67F);
  c[ImGuiCol_ResizeGripActive] = ImVec4(0.42F, 0.68F, 0.98F, 0.95F);
  c[ImGuiCol_Tab] = ImVec4(0.00F, 0.00F, 0.00F, 0.84F);
  c[ImGuiCol_TabHovered] = ImVec4(0.28F, 0.28F, 0.28F, 1.00F);
  c[ImGuiCol_TabActive] = ImVec4(0.35F, 0.35F, 0.35F, 1.00F);
  c[ImGuiCol_TabUnfocused] = ImVec4(0.00F, 0.00F, 0.00F, 0.84F);
  c[ImGuiCol_TabUnfocusedActive] = ImVec4(0.00F, 0.00F, 0.00F, 0.84F);
  c[ImGuiCol_PlotLines] = ImVec4(0.61F, 0.61F, 0.61F, 1.00F);
  c[ImGuiCol_PlotLinesHovered] = ImVec4(1.00F, 0.43F, 0.35F, 1.00F);
  c[ImGuiCol_PlotHistogram] = ImVec4(0.90F, 0.70F, 0.00F, 1.00F);
  c[ImGuiCol_PlotHistogramHovered] = ImVec4(1.00F, 0.60F, 0.00F, 1.00F);
  c[ImGuiCol_TableHeaderBg] = ImVec4(0.19F, 0.19F, 0.20F, 1.00F);
  c[ImGuiCol_TableBorderStrong] = ImVec4(0.31F, 0.31F, 0.35F, 1.00F);
  c[ImGuiCol_TableBorderLight] = ImVec4(0.23F, 0.23F, 0.25F, 1.00F);
  c[ImGuiCol_TableRowBg] = ImVec4(0.00F, 0.00F, 0.00F, 0.00F);
  c[ImGuiCol_TableRowBgAlt] = ImVec4(1.00F, 1.00F, 1.00F, 0.06F);
  c[ImGuiCol_TextSelectedBg] = ImVec4(0.39F, 0.61F, 0.92F, 0.35F);
  c[ImGuiCol_DragDropTarget] = ImVec4(1.00F, 1.00F, 0.00F, 0.90F);
  c[ImGuiCol_NavHighlight] = ImVec4(0.40F, 0.64F, 0.91F, 1.00F);
  c[ImGuiCol_NavWindowingHighlight] = ImVec4(1.00F, 1.00F, 1.00F, 0.70F);
  c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.80F, 0.80F, 0.80F, 0.20F);
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.80F, 0.80F, 0.80F, 0.35F);
}

// ImGui's own loader reads past the end of an empty file; a missing or unreadable file is ignored.
void load_window_settings() {
  std::ifstream in(kSettingsFile, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. A stream that failed to open yields no characters, so a missing file ends up as
  // empty text.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!text.empty()) {
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
  }
}

// A missing font is only logged, and the font atlas stays as it was. Any other file system error,
// such as a denied folder, is thrown and passes through load_ui out of the constructor.
void load_font(const std::string& program_folder) {
  const auto log = utils::get_logger();
  const std::string path = program_folder + "/fonts/JBMR.ttf";
  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    throw std::filesystem::filesystem_error("exists", path, error);
  }
  if (!exists) {
    log->error("Font Path {} Doesn't Exist", path);
    return;
  }
  log->info("UI Font Path is {}", path);
  ImGuiIO& io = ImGui::GetIO();
  // Clearing first makes the font added next the first in the atlas, which ImGui uses as its
  // default.
  io.Fonts->Clear();
  io.Fonts->AddFontFromFileTTF(path.c_str(), 16.0F);
  io.Fonts->Build();
  log->info("Load Font {}", path);
}

} // namespace

std::string plugin_path(const std::string& program_folder) {
  const std::string path = (std::filesystem::path(program_folder) / "plugins/v_filters").string();
  utils::get_logger()->info("Plugins Path {}", path);
  return path;
}

// The initialisers run in the order the members are declared, not as listed here. popups_ and
// menus_ read app_service_, the member, since the parameter has been moved from by then. menus_ is
// given the addresses of layouts_ and popups_, so both must stay declared before it.
ImContextBase::ImContextBase(std::shared_ptr<IAppService> app_service, std::unique_ptr<ImWidgetLoader> widget_loader,
                             std::unique_ptr<IMenuLoader> menu_loader, const std::string& program_folder)
    : app_service_(std::move(app_service)), filters_(plugin_path(program_folder)), popups_(app_service_),
      menus_(make_menu_collection(&layouts_, &popups_, app_service_, std::move(menu_loader))),
      widget_loader_(std::move(widget_loader)), task_popups_(editor_task_popups()) {
  load_ui(program_folder);
  register_filter_serializers();
  utils::get_logger()->debug("V Filter Serializers Init");
}

// The body runs while every member is still alive, which it relies on to reach the backend through
// app_service_. The members, filters_ among them, are destroyed only after it returns.
ImContextBase::~ImContextBase() {
  const auto log = utils::get_logger();
  log->debug("Deleting ImContext Base");
  AppBackend& backend = app_service_->get_backend();
  // The plug-ins' filters must be gone before their libraries are unloaded.
  for (const PlayerEntry& entry : backend.get_media_assets().players().entries()) {
    if (!entry.player) {
      continue;
    }
    // The player is told to stop before its sources lose their filters.
    entry.player->stop();
    for (int i = 0; i < entry.player->video_source_count(); ++i) {
      media::IVideoSource* source = entry.player->get_video_source(static_cast<unsigned>(i));
      if (source == nullptr) {
        continue;
      }
      for (const media::IVideoSource::IFilter* filter : source->get_filters()) {
        source->remove_filter(filter);
      }
    }
  }
  log->info("Removed Video Filters");
  // The serializers were made by the plug-ins, so they too have to go before filters_ is
  // destroyed.
  backend.get_assets_manager().get_video_filter_service().clear();
  log->debug("Clearing All V Filter Serializers");
}

// The steps build on each other: the widgets are loaded last because they are handed filters_,
// which must have its plug-ins by then.
void ImContextBase::load_ui(const std::string& program_folder) {
  ImGuiIO& io = ImGui::GetIO();
  // The layouts place the windows; nothing of ImGui's own is written beside the program.
  io.IniFilename = nullptr;
  apply_style_values(ImGui::GetStyle());
  apply_colours(ImGui::GetStyle().Colors);
  load_font(program_folder);

  v_filter::ImGuiHandles handles;
  handles.context = ImGui::GetCurrentContext();
  // A library with ImGui linked into it can have its own copy of ImGui's globals. Handing over the
  // context and the allocator functions lets a plug-in draw into this context and free memory with
  // the matching function.
  ImGui::GetAllocatorFunctions(&handles.alloc_func, &handles.free_func, &handles.user_data);
  filters_.load(handles);
  // A null loader is allowed and leaves the layouts without widgets from it.
  if (widget_loader_) {
    widget_loader_->load_widgets(app_service_, layouts_, popups_, filters_);
  }
  utils::get_logger()->info("Load Widgets Done");
}

void ImContextBase::register_filter_serializers() {
  IVideoFilterService& service = app_service_->get_backend().get_assets_manager().get_video_filter_service();
  for (ostrel::v_filter::FltPlugin* plugin : filters_.list_plugins()) {
    // A plug-in may return null for either half and the other is still registered. Ownership of
    // what it returns moves to the service.
    if (auto serializer = plugin->create_serializer()) {
      service.add_serializer(std::move(serializer));
    }
    if (auto deserializer = plugin->create_deserializer()) {
      service.add_deserializer(std::move(deserializer));
    }
  }
}

// Runs at the start of each frame while fit_screen_display_ is set, so the display follows the
// main window when that is resized. Without a display widget it does nothing.
void ImContextBase::fit_screen_display() {
  const std::shared_ptr<WidgetInterface> display = layouts_.get_widget(kScreenDisplay);
  if (!display) {
    return;
  }
  const ImVec2 size = ImGui::GetMainViewport()->Size;
  // The casts cut off any fraction of a pixel; the viewport size must not be negative, since the
  // target is unsigned.
  display->set_rect({0, 0, static_cast<std::uint64_t>(size.x), static_cast<std::uint64_t>(size.y)});
  display->set_title_bar(false);
}

void ImContextBase::draw() {
  // The rectangle is set before the widgets run, so it already holds for this frame.
  if (fit_screen_display_) {
    fit_screen_display();
  }
  guard_.run("answers", [&] { popups_.mailbox().drain(); });
  // Imports are finished in presentation mode as well; only the loading text is held back there.
  guard_.run("imports", [&] {
    AppBackend& backend = app_service_->get_backend();
    backend.finish_imports();
    if (!presentation_) {
      draw_models_loading(backend);
    }
  });
  // Placed before the pop-up step at the end, so a notice relayed here is queued by the time that
  // step runs.
  guard_.run("source notices", [&] {
    for (const std::string& notice : app_service_->get_backend().get_media_assets().take_source_notices()) {
      utils::get_logger()->warn("{}", notice);
      std_popups::error_relay(popups_)(notice);
    }
  });
  if (presentation_) {
    if (key_pressed(input::Key_code::Escape)) {
      app_service_->set_presentation_mode(false);
    }
    // Tested again because set_presentation_mode can lead back into leave_presentation_mode, which
    // clears the flag during the call. The frame then goes on to the normal drawing with the menu
    // bar instead of returning early.
    if (presentation_) {
      guard_.run("widgets", [&] { layouts_.run_widgets(); });
      guard_.run("pop-ups", [&] { popups_.run(); });
      return;
    }
  }
  // Alt may be held for any number of frames, but F must be newly pressed, so holding both does
  // not switch again. The rest of this frame is still drawn the normal way; the branch above takes
  // over from the next frame.
  if ((key_down(input::Key_code::LeftAlt) || key_down(input::Key_code::RightAlt)) && key_pressed(input::Key_code::F)) {
    app_service_->set_presentation_mode(true);
  }
  guard_.run("widgets", [&] { layouts_.run_widgets(); });
  // The menu bar before the pop-up step: ImGui asserts when a window appears for the first time after a modal
  // that opened in the same frame, which is the first frame when a notification was queued before it (a start
  // workspace that failed to load).
  guard_.run("menus", [&] { menus_->draw_menu_bar(); });
  guard_.run("pop-ups", [&] { popups_.run(); });
}

// Must alternate with leave_presentation_mode: a second call in a row would record the visibility
// this method has itself changed, and the user's own would be lost.
void ImContextBase::enter_presentation_mode() {
  presentation_ = true;
  // Saved before anything is hidden or resized, so that leave_presentation_mode can load the
  // former window positions. With IniFilename null ImGui does not write the file by itself.
  ImGui::SaveIniSettingsToDisk(kSettingsFile);
  for (const std::shared_ptr<WidgetInterface>& widget : layouts_.get_widgets()) {
    remembered_visibility_[widget.get()] = widget->is_visible();
    widget->set_visible(false);
  }
  // The loop above has hidden the display along with the others, so it is shown again here.
  if (const auto display = layouts_.get_widget(kScreenDisplay)) {
    display->set_visible(true);
  }
  // Tiling is off while the display is given the whole viewport; draw sets that rectangle from the
  // next time it runs.
  layouts_.set_tiling(false);
  fit_screen_display_ = true;
}

// Undoes enter_presentation_mode: visibility first, then the saved window settings, then the
// display's title bar, and tiling last.
void ImContextBase::leave_presentation_mode() {
  presentation_ = false;
  for (const std::shared_ptr<WidgetInterface>& widget : layouts_.get_widgets()) {
    // A widget registered while presentation mode was on has nothing remembered: it comes back visible.
    const auto remembered = remembered_visibility_.find(widget.get());
    widget->set_visible(remembered == remembered_visibility_.end() || remembered->second);
  }
  load_window_settings();
  // The keys are plain pointers that own nothing. Left in the map, one could later match a new
  // widget made at the same address.
  remembered_visibility_.clear();
  // The display goes back into the layout with its title bar.
  fit_screen_display_ = false;
  if (const auto display = layouts_.get_widget(kScreenDisplay)) {
    display->set_title_bar(true);
  }
  layouts_.set_tiling(true);
}

// Changes the active state and leaves visibility alone, so it does not disturb what
// enter_presentation_mode remembers.
void ImContextBase::enter_presentation_layout() {
  menus_->disable_menus();
  for (const std::shared_ptr<WidgetInterface>& widget : layouts_.get_widgets()) {
    widget->set_active(false);
  }
  if (const auto display = layouts_.get_widget(kScreenDisplay)) {
    display->set_active(true);
  }
}

// Nothing was remembered on entering, so every widget becomes active, including one that was
// inactive before.
void ImContextBase::leave_presentation_layout() {
  menus_->enable_menus();
  for (const std::shared_ptr<WidgetInterface>& widget : layouts_.get_widgets()) {
    widget->set_active(true);
  }
}

} // namespace ostrel::kelvo
