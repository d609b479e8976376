/*
 * Passes the audio switch to the play-stream mix, looked up on every call, and queues the
 * configurations pop-up on the user-interface base.
 */
#include "app/tasks/settings_tasks.h"

#include "app/ui/configurations_popup.h"
#include "app/workspace/model/app_backend.h"

namespace ostrel::kelvo {

void SettingsTasks::set_audio_callback(bool on) {
  if (IPlayStreamMix* mix = backend_->get_media_assets().get_play_stream_mix()) {
    mix->set_audio_output_enabled(on);
  }
}

bool SettingsTasks::get_audio_callback() {
  IPlayStreamMix* mix = backend_->get_media_assets().get_play_stream_mix();
  return mix && mix->is_audio_output_enabled();
}

void SettingsTasks::open_configurations() {
  // The lock keeps the base alive while the pop-up is pushed.
  if (auto base = ui_base_.lock()) {
    push_configurations_popup(base->popup_context(), configurations_services(*service_));
  }
}

} // namespace ostrel::kelvo
