#pragma once
// The video player widget's tasks bound to the application service: the back end's scene, the open workspace's
// preset folder, the text-sampling sampler of an object's first material through the asset stores, and the file
// dialog and default folder for the filter-file pop-ups.
//
// Thread rules: main thread only.

#include <memory>

#include "app/ui/app_service.h"
#include "app/widgets/video_player_widget.h"

namespace ostrel::kelvo {

std::shared_ptr<IVideoPlayerTasks> make_video_player_tasks(std::shared_ptr<IAppService> service);

} // namespace ostrel::kelvo
