#pragma once
// The editor's widget set, as the user-interface base loads it: the standard widget set, its "Screen Display" and
// "Video Player" steered through the application service and its inspector given the output pop-ups; and the
// pop-ups the tasks queue (skybox, 3D import, recording set-up, presentation window size).
//
// Thread rules: main thread only.

#include <memory>

#include "app/ui/menu_interface.h"
#include "app/ui/ui_base.h"
#include "app/ui/widget_loader.h"

namespace ostrel::kelvo {

std::unique_ptr<ImWidgetLoader> make_widget_loader();

// Every maker of `TaskPopups` filled with the editor's pop-ups.
TaskPopups editor_task_popups();

} // namespace ostrel::kelvo
