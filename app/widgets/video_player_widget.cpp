/*
 * Draws the video player window: finds the scene's video objects, lets the user pick one, and
 * offers playback, text sampling, filter, preset and filter file controls for it. `run_widgets`
 * holds the mutex for the whole frame, and the draw helpers rely on that: they use the shared
 * list, selection, panels and creator without locking. The object list is kept between refreshes.
 * Pop-ups are queued rather than drawn here, and an imported filter file comes back through a
 * future that later frames poll.
 */
#include "app/widgets/video_player_widget.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/ui/filter_chain.h"
#include "app/ui/popup.h"
#include "app/ui/ui_constants.h"
#include "base/logger.h"
#include "engine/video_player_component.h"

namespace ostrel::kelvo {

// Depth first, a parent before its children, so the list follows the order of the scene tree.
// Children are searched even when their parent has no player. Results are appended; `out` is not
// cleared.
void collect_video_objects(const std::vector<std::shared_ptr<engine::IGameObject>>& objects, VideoObjects& out) {
  for (const auto& object : objects) {
    if (!object) {
      continue;
    }
    if (object->has_component<engine::VideoPlayerComponent>()) {
      out.push_back(object);
    }
    collect_video_objects(object->children(), out);
  }
}

VideoPlayerUI::VideoPlayerUI(std::string_view name) : WidgetInterface(name) {}

void VideoPlayerUI::set_filter_creator(std::shared_ptr<vid::IFltCreator> creator) {
  // Made before the lock is taken, so a frame does not wait for the panels to be built, and before
  // `creator` is moved from.
  FilterUIs uis = creator ? creator->list_exec_uis() : FilterUIs{};
  {
    std::lock_guard lock(mutex_);
    creator_ = std::move(creator);
    utils::get_logger()->debug("Load Filter Execs UI");
    std::swap(filter_uis_, uis);
  }
  // `uis` now holds the old panels, destroyed here, outside the lock.
}

VideoObjects VideoPlayerUI::video_objects() const {
  std::lock_guard lock(mutex_);
  return video_objects_;
}

std::int32_t VideoPlayerUI::selected() const {
  std::lock_guard lock(mutex_);
  return selected_;
}

void VideoPlayerUI::report(const std::string& problem) {
  // An empty text means there is nothing to report, so no pop-up is queued.
  if (!problem.empty() && popup_context() != nullptr) {
    popup_context()->push(std_popups::make_info_popup(problem, 2));
  }
}

void VideoPlayerUI::run_widgets() {
  std::lock_guard lock(mutex_);
  // The scene is walked on one frame in ten, so a new video object can take up to ten frames to
  // appear. Without tasks or a scene the list becomes empty.
  if (frame_counter_ % 10 == 0) {
    VideoObjects found;
    if (engine::Scene* scene = tasks_ ? tasks_->get_scene() : nullptr) {
      collect_video_objects(scene->root_objects(), found);
    }
    video_objects_ = std::move(found);
    // A refresh may shorten the list under the selection.
    if (selected_ < 0 || static_cast<std::size_t>(selected_) >= video_objects_.size()) {
      // With index 4 and a refresh that leaves three objects, 4 >= 3 moves the selection to the
      // first. An empty list also gives 0, which is then not a valid index.
      selected_ = 0;
    }
  }
  ++frame_counter_;

  if (import_block_) {
    import_block_();
  }
  // Captures nothing, so it converts to the plain function pointer ListBox takes; the list reaches
  // it through `data`.
  const auto item_name = [](void* data, int index, const char** text) {
    *text = (*static_cast<VideoObjects*>(data))[static_cast<std::size_t>(index)]->name().c_str();
    return true;
  };
  if (ImGui::ListBox("Videos", &selected_, item_name, &video_objects_, static_cast<int>(video_objects_.size()), 5)) {
    utils::get_logger()->debug("Video Obj Changed");
  }
  // Must come before the controls: they and the code after them index the list with `selected_`.
  if (video_objects_.empty()) {
    return;
  }
  ImGui::Spacing();
  ImGui::Spacing();
  draw_player_controls();
  ImGui::Spacing();
  ImGui::Spacing();

  const std::shared_ptr<engine::IGameObject> object = video_objects_[static_cast<std::size_t>(selected_)];
  const auto component = object->get_component<engine::VideoPlayerComponent>();
  if (!component || component->get_video_player() == nullptr) {
    return;
  }
  const std::shared_ptr<media::IMediaPlayer> player = component->get_media_player();
  if (!player || player->video_source_count() <= 0) {
    return;
  }
  // The filter and sampling controls work on the player's first source; any others are not shown.
  if (media::IVideoSource* source = player->get_video_source(0)) {
    draw_source(object, *source, player);
  }
}

void VideoPlayerUI::draw_player_controls() {
  ImGui::Spacing();
  const auto& object = video_objects_[static_cast<std::size_t>(selected_)];
  const auto component = object->get_component<engine::VideoPlayerComponent>();
  if (!component) {
    return;
  }
  const std::int32_t state = component->get_state();
  // The same numbers the buttons below set: 0 play, 1 pause, 2 stop. Any other state also reads as
  // "stop".
  const char* word = state == 0 ? "play" : state == 1 ? "pause" : "stop";
  ImGui::TextUnformatted(fmt::format("Currently {} : {}", word, object->name()).c_str());
  if (ImGui::Button("Play", ui::button_size_60)) {
    component->set_state(0);
  }
  ImGui::SameLine();
  if (ImGui::Button("Pause", ui::button_size_60)) {
    component->set_state(1);
  }
  ImGui::SameLine();
  if (ImGui::Button("Stop", ui::button_size_60)) {
    component->set_state(2);
  }
  ImGui::Spacing();
}

void VideoPlayerUI::draw_text_sampling(const engine::IGameObject& object) {
  if (!tasks_) {
    return;
  }
  std::optional<backend::SamplerDesc> desc = tasks_->get_text_sampler(object);
  if (!desc) {
    return;
  }
  const bool crisp = desc->mag_filter != 1 && desc->min_filter != 1;
  bool ticked = crisp;
  if (ImGui::Checkbox("Clear Text on Transparent", &ticked)) {
    // `crisp` is the state before the click, so the value written is its opposite. With mag 1 and
    // min 0 the box is unticked; ticking it writes 0 to both, and unticking it later writes 1 to
    // both.
    const std::uint32_t filter = crisp ? 1U : 0U;
    desc->mag_filter = filter;
    desc->min_filter = filter;
    desc->mip_filter = 0;
    tasks_->set_text_sampler(object, *desc);
  }
}

void VideoPlayerUI::draw_source(const std::shared_ptr<engine::IGameObject>& object, media::IVideoSource& source,
                                const std::shared_ptr<media::IMediaPlayer>& player) {
  draw_text_sampling(*object);

  ImGui::Spacing();
  if (ImGui::Button("Add Video Filter", ui::button_size_160) && popup_context() != nullptr) {
    utils::get_logger()->debug("Add Filter Button");
    std::vector<std::string> names;
    for (const auto& ui : filter_uis_) {
      names.push_back(ui->name());
    }
    popup_context()->push(std::make_unique<VideoFiltersPopUp>(std::move(names), creator_, player, &source));
  }
  ImGui::Spacing();
  ImGui::Checkbox("Edit Filters", &edit_filters_);
  if (edit_filters_) {
    ImGui::TextUnformatted("Note: Uncheck Edit Filters after Editing");
    draw_filter_rows(source, filter_uis_);
  }

  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  const auto base_folder = [this]() -> std::optional<std::string> {
    auto folder = tasks_ ? tasks_->get_workspace_paths() : std::nullopt;
    if (!folder) {
      return std::nullopt;
    }
    return folder->generic_string();
  };
  if (ImGui::Button("Load Preset", ui::button_size_130) && popup_context() != nullptr) {
    // Without a workspace folder the press does nothing.
    if (auto base = base_folder()) {
      // The preset pop-ups get the whole list of video objects, not just the selected one.
      auto popup = std::make_unique<LoadPresetUI>(video_objects_, *base);
      popup->set_filter_creator(creator_);
      popup_context()->push(std::move(popup));
    }
  }
  ImGui::Spacing();
  if (ImGui::Button("Save Preset", ui::button_size_130) && popup_context() != nullptr) {
    if (auto base = base_folder()) {
      auto popup = std::make_unique<SavePresetUI>(video_objects_, *base);
      popup->set_filter_creator(creator_);
      popup_context()->push(std::move(popup));
    }
  }

  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  const FilterFileServices services = tasks_ ? tasks_->file_services() : FilterFileServices{};
  if (ImGui::Button("Import Filters", ui::button_size_130) && popup_context() != nullptr) {
    auto event = std::make_shared<UIEvent<nlohmann::json>>();
    // A second press replaces the future, so the result of an earlier import still pending is no
    // longer read.
    pending_import_ = event->get_future();
    popup_context()->push(std::make_unique<LoadFiltersPopUp>(event, services));
  }
  ImGui::Spacing();
  if (ImGui::Button("Export Filters", ui::button_size_130) && popup_context() != nullptr) {
    if (creator_) {
      // The chain is turned into JSON at the press, so filter changes made while the pop-up is
      // open are not in it.
      popup_context()->push(std::make_unique<SaveFiltersPopUp>(filter_chain_to_json(source, *creator_), services));
    } else {
      utils::get_logger()->warn("Flt Handle Not Set");
    }
  }

  // Polled on each frame that draws a source. The filters go to the source shown now, which may
  // not be the one shown when "Import Filters" was pressed.
  if (pending_import_ && pending_import_->is_ready() && pending_import_->is_waiting()) {
    std::optional<nlohmann::json> value = pending_import_->take();
    // Dropped whether or not a value came, so one import is applied at most once.
    pending_import_.reset();
    if (value && creator_) {
      report(describe_problems(apply_filter_chain(*value, source, *creator_), "Video Filters File"));
    } else if (value) {
      utils::get_logger()->warn("Flt Handle Not Set");
    }
  }
}

} // namespace ostrel::kelvo
