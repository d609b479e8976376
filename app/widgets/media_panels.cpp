/*
 * Draws the video and pipe panels in immediate mode: a draw reads the current state, lays out the
 * controls and applies a click at once. The video panel sets the play state on the component, but
 * the texture and its update flag on the player behind it. The pipe panel walks the pipe's
 * filters, skips those that are not outputs and looks up extra controls by the filter's name. Both
 * use one row of transport buttons that takes its actions as callables. A new output starts as a
 * set-up pop-up pushed onto the context that the owner supplies.
 */
#include "app/widgets/media_panels.h"

#include <fmt/format.h>
#include <imgui.h>

#include <stdexcept>

#include "app/ui/popup.h"
#include "app/ui/ui_constants.h"
#include "app/widgets/unavailable_button.h"
#include "app/workspace/model/app_backend.h"
#include "backend/graph/video_player.h"
#include "base/logger.h"
#include "capture/pipe_filter_outputs.h"

namespace ostrel::kelvo {
namespace {

// Values other than 0 and 1 read as stopped, among them 2, which the Stop button of the video
// panel sets.
const char* play_state_text(std::int32_t state) {
  switch (state) {
  case 0:
    return "on_play";
  case 1:
    return "on_pause";
  default:
    return "on_stop";
  }
}

// Three buttons on one line, each calling its action.
template <class Play, class Pause, class Stop>
void transport(const char* play_label, Play play, Pause pause, Stop stop) {
  // A button answers true in the frame it is clicked, so an action runs once per click, before
  // this function returns. The callers' lambdas count on that, since they hold references to
  // locals.
  if (ImGui::Button(play_label, ui::button_size_60)) {
    play();
  }
  ImGui::SameLine();
  if (ImGui::Button("Pause", ui::button_size_60)) {
    pause();
  }
  ImGui::SameLine();
  if (ImGui::Button("Stop", ui::button_size_60)) {
    stop();
  }
}

} // namespace

void Video::draw(const std::shared_ptr<engine::VideoPlayerComponent>& component) {
  if (!component) {
    return;
  }
  backend::IVideoPlayer* player = component->get_video_player();
  if (player == nullptr) {
    return;
  }
  assets::AssetsManager& assets = app_()->get_backend().get_assets_manager();
  if (const std::shared_ptr<media::IMediaPlayer> media_player = player->get_media_player()) {
    // A player named "cam" in state 1 shows as "cam-(on_pause)". Without a media player the line
    // is left out, but the buttons below stay, as they act on the component.
    const std::string text = fmt::format("{}-({})", assets.get_player_store().player_name(media_player.get()),
                                         play_state_text(component->get_state()));
    ImGui::LabelText("Player ", "%s", text.c_str());
  }
  transport(
      "Play", [&] { component->set_state(0); }, [&] { component->set_state(1); }, [&] { component->set_state(2); });
  if (const std::shared_ptr<backend::Texture> texture = player->get_texture()) {
    ImGui::LabelText("Video Texture", "%s", texture->name.c_str());
  } else if (ImGui::Button("Allocate Texture", ui::button_size_130)) {
    // Offered while the player has no texture. The new one also goes into the store that the
    // chooser below lists; a null result changes nothing here.
    if (std::shared_ptr<backend::Texture> allocated = player->allocate_texture()) {
      utils::get_logger()->info("Texture Allocated for Backend Video Player");
      assets.get_texture_store().add_texture(std::move(allocated));
    }
  }
  if (ImGui::Button("Choose Texture", ui::button_size_130)) {
    // ImGui finds a pop-up by its name within the current ID scope, so this call and BeginPopup
    // must stay at the same PushID level.
    ImGui::OpenPopup("ChangeTexture");
  }
  bool render_texture = player->get_texture_update();
  if (ImGui::Checkbox("Render Texture ", &render_texture)) {
    player->set_texture_update(render_texture);
    utils::get_logger()->info("Update Texture for Media Player {}", render_texture);
  }
  if (ImGui::BeginPopup("ChangeTexture")) {
    for (const std::shared_ptr<backend::Texture>& texture : assets.get_texture_store().list_textures()) {
      // The video player writes only into flat textures; cube maps are not offered.
      if (texture->target != backend::texture::target_type::texture_2D) {
        continue;
      }
      // The address serves as the ID, so two textures of one name remain separate lines.
      ImGui::PushID(texture.get());
      if (ImGui::Selectable(texture->name.c_str())) {
        // The player may refuse a texture by throwing. Catching it here lets PopID and EndPopup
        // run; an exception leaving the loop would unbalance ImGui's stacks.
        try {
          player->set_texture(texture);
        } catch (const std::invalid_argument& error) {
          utils::get_logger()->warn("Texture {} not used: {}", texture->name, error.what());
        }
      }
      ImGui::PopID();
    }
    ImGui::EndPopup();
  }
}

// The keys must equal the filters' names exactly. The handlers capture this object's address, so a
// copied panel's handlers would still call the original.
Pipe::Pipe(std::function<PopupContext*()> popups) : popups_(std::move(popups)) {
  filter_ui["Video Recorder"] = [this](IPipeFilter* filter) { draw_record_filter(filter); };
  filter_ui["Window Ext Filter"] = [this](IPipeFilter* filter) { draw_ext_window_filter(filter); };
}

void Pipe::draw(const std::shared_ptr<engine::PipeComponent>& component) {
  if (!component) {
    return;
  }
  int row = 0;
  for (backend::Filter* filter : component->get_filters()) {
    auto* output = dynamic_cast<IPipeFilter*>(filter);
    if (output == nullptr) {
      continue;
    }
    // Rows repeat labels such as "Delete Filter", "Record" and "Stop"; the row number keeps their
    // IDs apart, even for filters of one name. The handlers draw inside this scope and rely on it.
    ImGui::PushID(row++);
    ImGui::TextUnformatted(output->name.c_str());
    ImGui::SameLine();
    ui::unavailable_button("Delete Filter", ui::button_size_130, "A pipe's outputs cannot be removed yet");
    if (const auto found = filter_ui.find(output->name); found != filter_ui.end()) {
      found->second(output);
    }
    ImGui::PopID();
  }
  ImGui::Spacing();
  if (ImGui::Button("Add Record Filter", ui::button_size_160)) {
    ImGui::OpenPopup("Pipe Filters List");
  }
  if (ImGui::BeginPopup("Pipe Filters List")) {
    // Selectable comes first in the conditions below, so both lines are drawn even when the
    // context or a maker is missing; a click then pushes nothing.
    PopupContext* context = popups_();
    // Made without a pipe, the set-up pop-ups act on the selected object's pipe.
    if (ImGui::Selectable("File") && context != nullptr && makers_.recording) {
      context->push(makers_.recording(nullptr, false, std::nullopt));
    }
    if (ImGui::Selectable("External Window") && context != nullptr && makers_.ext_window) {
      context->push(makers_.ext_window(nullptr, false));
    }
    ImGui::EndPopup();
  }
}

void Pipe::draw_record_filter(IPipeFilter* filter) {
  // The handler was chosen by name, which does not prove the type, hence the cast. A recorder
  // without a recording has nothing to show.
  auto* record = dynamic_cast<RecordFilter*>(filter);
  if (record == nullptr || !record->recording()) {
    return;
  }
  const auto& [info, weak_streamer] = *record->recording();
  // InputText wants a writable buffer, so it gets a copy of the path. The size plus one takes in
  // the string's closing null.
  std::string url = info.path;
  ImGui::InputText("Video URL", url.data(), url.size() + 1, ImGuiInputTextFlags_ReadOnly);
  ImGui::LabelText("Video Size", "%ld %ld", static_cast<long>(info.video.size.width),
                   static_cast<long>(info.video.size.height));
  // The filter's record holds the streamer weakly; this lock keeps it alive through the button
  // actions below. Once it is gone, the address and size still show, without status or controls.
  const std::shared_ptr<media::IMediaStreamer> streamer = weak_streamer.lock();
  if (!streamer) {
    return;
  }
  const bool opening = record->opening();
  const char* status =
      opening ? "Opening" : (streamer->is_playing() ? "Recording" : (streamer->is_paused() ? "Pause" : "Stop"));
  ImGui::LabelText("Status", "%s", status);
  // The destination opens on the filter's thread, so frames go on meanwhile; until it answers there is nothing
  // to pause or stop.
  ImGui::BeginDisabled(opening);
  transport(
      "Record",
      [&] {
        // Record goes through the filter, while Pause and Stop act on the streamer itself. With no
        // pop-up context, start gets an empty report callback.
        PopupContext* popups = popups_();
        record->start(popups != nullptr ? std_popups::error_relay(*popups) : RecordFilter::Report());
      },
      [&] { streamer->pause(); }, [&] { streamer->stop(); });
  ImGui::EndDisabled();
}

void Pipe::draw_ext_window_filter(IPipeFilter* filter) {
  auto* window = dynamic_cast<ExtWindowFilter*>(filter);
  if (window == nullptr) {
    return;
  }
  ImGui::LabelText("Status", "%s", window->is_running() ? "Recording" : "Stop");
  if (ImGui::Button("Record", ui::button_size_60)) {
    window->start();
  }
  if (ImGui::Button("Stop", ui::button_size_60)) {
    window->stop();
  }
}

} // namespace ostrel::kelvo
