#pragma once
// The inspector's video and pipe panels: the media player behind an object and the texture its frames go to;
// the output filters on a pipe, with controls for the recorder and the presentation window, and the menu that
// opens their set-up pop-ups (made by the widget set and handed in as makers).
//
// Thread rules: user-interface thread, inside the inspector's window.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/ui/app_service.h"
#include "app/ui/ui_base.h"
#include "app/widgets/component_ui.h"
#include "engine/pipe_component.h"
#include "engine/video_player_component.h"

namespace ostrel::kelvo {

class IPipeFilter;
class RecordFilter;
class ExtWindowFilter;

class Video final : public ui::IUI<engine::VideoPlayerComponent> {
public:
  explicit Video(std::function<std::shared_ptr<IAppService>()> app) : app_(std::move(app)) {}
  void draw(const std::shared_ptr<engine::VideoPlayerComponent>& component) override;

private:
  std::function<std::shared_ptr<IAppService>()> app_;
};

class Pipe final : public ui::IUI<engine::PipeComponent> {
public:
  explicit Pipe(std::function<PopupContext*()> popups);
  void draw(const std::shared_ptr<engine::PipeComponent>& component) override;
  // The recording and presentation-window pop-ups "Add Record Filter" offers; an empty maker offers nothing.
  void set_output_popups(TaskPopups makers) { makers_ = std::move(makers); }

  void draw_record_filter(IPipeFilter* filter);
  void draw_ext_window_filter(IPipeFilter* filter);

  std::map<std::string, std::function<void(IPipeFilter*)>> filter_ui;

private:
  std::function<PopupContext*()> popups_;
  TaskPopups makers_;
};

} // namespace ostrel::kelvo
