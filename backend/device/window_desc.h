#pragma once
// What a caller asks of a desktop surface.

#include <cstdint>
#include <optional>
#include <string>

#include "base/image.h"

namespace ostrel::backend {

struct WindowDesc {
  std::string title;
  std::uint32_t width = 0;          // client area in pixels
  std::uint32_t height = 0;         // client area in pixels
  std::uint32_t screen_type = 1;    // the callers' screen kind; window creation does not read it
  std::optional<utils::Image> icon; // 8-bit RGBA, rows packed
};

} // namespace ostrel::backend
