#pragma once
// The pixel-format table between image formats and native texture formats.
//
// Thread rules: no state.
#include "base/image.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

// The pixel-format table. Unmapped formats: std::invalid_argument "Pixel
// Format not Supported" (logged first); unknown DXGI formats:
// excpt::InvalidConfigError "DXGI_Format conversion not supported".
platform::DXGI_FORMAT to_dxgi_format(const utils::pixel::Format& format);
utils::pixel::Format from_dxgi_format(platform::DXGI_FORMAT format);
// How a depth texture is sampled: the format of its sampling copy (same texel
// size, copyable from the depth format) and of the view over that copy.
struct DepthSnapshotFormat {
  platform::DXGI_FORMAT texture;
  platform::DXGI_FORMAT view;
  bool depth_bind; // typeless copies are made as depth images, as the view expects
};
DepthSnapshotFormat depth_snapshot_format(platform::DXGI_FORMAT depth_format);

} // namespace ostrel::backend
