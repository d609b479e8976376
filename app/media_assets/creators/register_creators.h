#pragma once
// The creators the editor offers, in the order its pop-ups list them.

#include <memory>
#include <vector>

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo {

// Appends the camera, file, window, monitor, recorded-presentation and microphone creators.
void register_source_creators(std::vector<std::unique_ptr<ISourceCreator>>& creators);
// Appends the file-sink and virtual-camera creators.
void register_sink_creators(std::vector<std::unique_ptr<ISinkCreator>>& creators);

} // namespace ostrel::kelvo
