/*
 * Translates formats by a linear search of one table, used in both directions, and picks the
 * formats for sampling a depth texture. Several image formats share a native one, so a round trip
 * can change the format: `bgra16` comes back as `rgba16`, and `depth8` as `depth16`. Reordering
 * rows that share a native format changes what the reverse look-up returns.
 */
#include "backend/device/pixel_formats.h"

#include <stdexcept>

#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"

namespace ostrel::backend {

using namespace platform;
namespace px = utils::pixel;

namespace {


// Holds the image format by address, so building the table does not read the format objects,
// whatever order they are initialised in.
struct FormatPair {
  const px::Format* format;
  DXGI_FORMAT dxgi;
};

// Forward order of the table; the first entry of each DXGI format is what the reverse gives.
const FormatPair kFormats[] = {
    {&px::rgba8, DXGI_FORMAT_R8G8B8A8_UNORM},
    {&px::rgba16, DXGI_FORMAT_R16G16B16A16_UNORM},
    {&px::bgra16, DXGI_FORMAT_R16G16B16A16_UNORM},
    {&px::rgba32f, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {&px::bgra32f, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {&px::bgra8, DXGI_FORMAT_B8G8R8A8_UNORM},
    {&px::r8, DXGI_FORMAT_R8_UNORM},
    {&px::r16, DXGI_FORMAT_R16_UNORM},
    {&px::r32f, DXGI_FORMAT_R32_FLOAT},
    {&px::rg8, DXGI_FORMAT_R8G8_UNORM},
    {&px::rg16, DXGI_FORMAT_R16G16_UNORM},
    {&px::rg32f, DXGI_FORMAT_R32G32_FLOAT},
    {&px::depth16, DXGI_FORMAT_D16_UNORM},
    {&px::depth8, DXGI_FORMAT_D16_UNORM},
    {&px::depth32f, DXGI_FORMAT_D32_FLOAT},
    {&px::depth24_stencil8, DXGI_FORMAT_D24_UNORM_S8_UINT},
    {&px::depth16_stencil8, DXGI_FORMAT_D24_UNORM_S8_UINT},
    {&px::depth32f_stencil8, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
};

} // namespace

DXGI_FORMAT to_dxgi_format(const px::Format& format) {
  for (const FormatPair& pair : kFormats) {
    if (*pair.format == format) {
      return pair.dxgi;
    }
  }
  // This failure is written to the "device" logger, while the two functions below report theirs
  // through `log_throw` to the "backend" logger.
  get_device_logger()->error("Required dxgi Format not mapped for pixel format");
  throw std::invalid_argument("Pixel Format not Supported");
}

px::Format from_dxgi_format(DXGI_FORMAT format) {
  for (const FormatPair& pair : kFormats) {
    if (pair.dxgi == format) {
      return *pair.format;
    }
  }
  // `log_throw` is `[[noreturn]]`, so no return value is needed after it.
  log_throw<excpt::InvalidConfigError>("DXGI_Format conversion not supported");
}

DepthSnapshotFormat depth_snapshot_format(DXGI_FORMAT depth_format) {
  switch (depth_format) {
  case DXGI_FORMAT_D16_UNORM:
    // A typeless texture takes its meaning from the view: the 16 bits copied from the depth
    // texture are read as one normalised red channel.
    return {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, true};
  case DXGI_FORMAT_D32_FLOAT:
    return {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, true};
  case DXGI_FORMAT_D24_UNORM_S8_UINT:
    // With a stencil part, texture and view share a format that exposes the depth bits and leaves
    // the stencil bits unread. Direct3D does not accept that format for depth binding, hence
    // false.
    return {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, false};
  case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
    return {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, false};
  default:
    log_throw<excpt::InvalidConfigError>("DXGI_Format conversion not supported");
  }
}

} // namespace ostrel::backend
