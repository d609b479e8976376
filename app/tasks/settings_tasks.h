#pragma once
// The settings tasks: the play-stream mix's audio output, and the "Configurations" pop-up.
//
// Thread rules: main thread only.

#include <memory>

#include "app/ui/app_service.h"
#include "app/ui/ui_base.h"

namespace ostrel::kelvo {

class SettingsTasks final : public ui::ISettings {
public:
  // The pop-up reaches the default folder and the file dialog through `service`, which must outlive it.
  SettingsTasks(AppBackend* backend, IAppService* service) : backend_(backend), service_(service) {}

  void set_ui_base(std::weak_ptr<IContextBase> base) { ui_base_ = std::move(base); }

  // Without a play-stream mix there is no audio output: nothing changes and it reads off.
  void set_audio_callback(bool on) override;
  bool get_audio_callback() override;
  void open_configurations() override;

private:
  AppBackend* backend_;
  IAppService* service_;
  std::weak_ptr<IContextBase> ui_base_;
};

} // namespace ostrel::kelvo
