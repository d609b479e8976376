#pragma once
// What the application service and its tasks need of the user-interface base that owns the editor's widgets,
// pop-up queue and menus: the queue and the layout manager, the presentation switches, and the pop-ups of the
// widget set that tasks open. The user-interface base implements it; the service holds it by weak reference
// and does nothing that needs it once it is gone.
//
// Thread rules: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/layout_manager.h"
#include "app/ui/popup.h"
#include "frames/media_interfaces.h"

namespace ostrel::engine {
class PipeComponent;
} // namespace ostrel::engine

namespace ostrel::kelvo {

// A recording as a show holds it: where it goes and how it is made.
struct RecordingSetup {
  std::string destination;
  media::VideoInfo video;
  std::vector<media::AudioInfo> audio;
};

// Makers of the widget set's pop-ups that tasks queue. An empty maker means the widget set has no such pop-up:
// the task then queues nothing.
struct TaskPopups {
  // "SkyBox Create".
  std::function<std::unique_ptr<IPopUp>()> skybox;
  std::function<std::unique_ptr<IPopUp>()> import_3d;
  // The external window's size pop-up for `pipe`; it adds the filter through the modification tasks.
  std::function<std::unique_ptr<IPopUp>(std::shared_ptr<engine::PipeComponent> pipe, bool start)> ext_window;
  // The recording set-up pop-up for `pipe`, filled with `setup` when given; it makes the sink and filter through
  // `create_file_sink`.
  std::function<std::unique_ptr<IPopUp>(std::shared_ptr<engine::PipeComponent> pipe, bool start,
                                        const std::optional<RecordingSetup>& setup)>
      recording;
};

class IContextBase {
public:
  virtual ~IContextBase() = default;
  virtual PopupContext& popup_context() = 0;
  virtual LayoutManager& layout_manager() = 0;
  virtual const TaskPopups& task_popups() = 0;
  virtual void enter_presentation_mode() = 0;
  virtual void leave_presentation_mode() = 0;
  // Every main menu disabled and only "Screen Display" active; leaving enables and activates everything.
  virtual void enter_presentation_layout() = 0;
  virtual void leave_presentation_layout() = 0;
};

} // namespace ostrel::kelvo
