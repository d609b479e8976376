/*
 * Draws the import controls each frame and hands the chosen source to the creation tasks. Both
 * routes need a selected object: without one, `run` returns before either is handled, and a
 * "Sources List" result stays pending. That result goes to the object selected when it is taken,
 * which may not be the one selected when "Import" was pressed.
 */
#include "app/widgets/video_import_ui.h"

#include <imgui.h>

#include "app/ui/ui_constants.h"
#include "base/logger.h"
#include "app/widgets/record_selectables.h"

namespace ostrel::kelvo {

VideoImportUI::VideoImportUI() : import_types_{"Direct Select", "Select From Media Source"} {}

MediaAssets& VideoImportUI::registry(IAppService& service) {
  return media_assets_ ? media_assets_() : backend_media_assets(service);
}

void VideoImportUI::run(const std::shared_ptr<IAppService>& service, PopupContext& popups) {
  if (ImGui::BeginCombo("Import Type", import_types_.at(static_cast<std::size_t>(import_type_)).c_str())) {
    for (std::size_t i = 0; i < import_types_.size(); ++i) {
      if (ImGui::Selectable(import_types_[i].c_str(), false)) {
        import_type_ = static_cast<std::int32_t>(i);
      }
    }
    ImGui::EndCombo();
  }
  const std::shared_ptr<engine::IGameObject> object = service->action_tasks().selection().get_selected();
  if (!object) {
    ImGui::TextUnformatted("Select Object to Import");
    return;
  }
  if (ImGui::Button("Import", ui::button_size_60)) {
    if (import_type_ == from_media_source) {
      ImGui::OpenPopup("I SourcesPop");
      utils::get_logger()->info("Opening Import Sources PopUp");
    } else {
      start_direct_import(popups);
    }
  }
  if (import_type_ == from_media_source) {
    // Runs on every frame with this type, not just after the press: ImGui shows an opened pop-up
    // only while BeginPopup is called for it.
    draw_media_source_popup(service, object);
  } else {
    // With the other type chosen, a pending result is not polled; it waits until "Direct Select"
    // is back.
    take_selected_source(service, object);
  }
}

void VideoImportUI::start_direct_import(PopupContext& popups) {
  auto event = std::make_unique<UIEvent<SourcesSelect::src_pair_t>>();
  // The future is taken first, as `event` is null once moved into the list.
  pending_ = event->get_future();
  auto list = std::make_unique<SourcesSelect>(&popups, std::move(event));
  if (media_assets_) {
    list->set_media_assets(media_assets_);
  }
  popups.push(std::move(list));
}

void VideoImportUI::take_selected_source(const std::shared_ptr<IAppService>& service,
                                         const std::shared_ptr<engine::IGameObject>& object) {
  if (!pending_) {
    return;
  }
  // Empty until there is a result; the future is then kept for the next frame.
  std::optional<SourcesSelect::src_pair_t> result = pending_->take();
  if (!result) {
    return;
  }
  utils::get_logger()->info("SRC Job Complete");
  // Kind 0 passes false as the last argument, any other kind true.
  service->action_tasks().creation().add_player_to_object(object, result->source, result->kind != 0);
  pending_.reset();
}

void VideoImportUI::draw_media_source_popup(const std::shared_ptr<IAppService>& service,
                                            const std::shared_ptr<engine::IGameObject>& object) {
  if (!ImGui::BeginPopup("I SourcesPop")) {
    return;
  }
  record_selectables(registry(*service).sources(), [&](const MSourceType& source) {
    service->action_tasks().creation().add_player_to_object(object, source.source, source.source_flag);
  });
  ImGui::EndPopup();
}

} // namespace ostrel::kelvo
