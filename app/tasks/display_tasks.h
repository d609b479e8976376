#pragma once
// The scene display's tasks bound to the application service: the back end's scene and the selection tasks.
// Main thread only.

#include <memory>

#include "app/ui/app_service.h"
#include "app/widgets/screen_display.h"

namespace ostrel::kelvo {

std::shared_ptr<IDisplayTasks> make_display_tasks(std::shared_ptr<IAppService> service);

} // namespace ostrel::kelvo
