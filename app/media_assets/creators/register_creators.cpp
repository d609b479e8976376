/*
 * Fills the caller's lists with one new creator of each offered kind. Ownership passes to the list
 * through std::unique_ptr.
 */
#include "app/media_assets/creators/register_creators.h"

#include "app/media_assets/creators/audio_mic_source.h"
#include "app/media_assets/creators/cam_source_creator.h"
#include "app/media_assets/creators/file_sink_creator.h"
#include "app/media_assets/creators/file_source_creator.h"
#include "app/media_assets/creators/monitor_source_creator.h"
#include "app/media_assets/creators/sparse_frame_source_creator.h"
#include "app/media_assets/creators/vcam_sink_creator.h"
#include "app/media_assets/creators/window_source_creator.h"

namespace ostrel::kelvo {

// Entries already in the list stay, and nothing looks for duplicates, so a second call with the
// same list adds a second set.
void register_source_creators(std::vector<std::unique_ptr<ISourceCreator>>& creators) {
  creators.push_back(std::make_unique<CamSourceCreator>());
  creators.push_back(std::make_unique<FileSourceCreator>());
  creators.push_back(std::make_unique<WindowSourceCreator>());
  creators.push_back(std::make_unique<MonitorSourceCreator>());
  creators.push_back(std::make_unique<SparseFrameSourceCreator>());
  creators.push_back(std::make_unique<AudioMicSource>());
}

void register_sink_creators(std::vector<std::unique_ptr<ISinkCreator>>& creators) {
  // Its `import` answers with an error text; `create` and `owns` do serve saved descriptions.
  creators.push_back(std::make_unique<FileSinkCreator>());
  creators.push_back(std::make_unique<VCamSink>());
}

} // namespace ostrel::kelvo
