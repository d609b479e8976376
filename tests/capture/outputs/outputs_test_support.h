#pragma once
// What the output tests share: finding this program's windows from a second
// display connection, reading what they show, and a stand-in for the pipe's
// filter resources.
#include <memory>
#include <optional>
#include <string>

#include <X11/Xlib.h>

#include "backend/pass_base/filter.h"
#include "base/image.h"
#include "frames/media_interfaces.h"
#include "support/x11_user.h"
#include "tests/support/device_only_common.h"

namespace outputs_test {

using namespace ostrel;

// The top-level window titled `title` (searched below the root), if any;
// from then on it keeps its picture off-screen, so screenshots see it whole.
std::optional<::Window> find_window(Display* display, const std::string& title);
// What the window shows (found with find_window), as top-down packed RGBA.
utils::Image screenshot(Display* display, ::Window window);
std::array<int, 3> rgb(const utils::Image& rgba, std::uint64_t x, std::uint64_t y);
// True when `pred` held within `seconds`, calling `pump` between tries.
bool eventually(const std::function<bool()>& pred, const std::function<void()>& pump = {}, double seconds = 20.0);

// A w x h RGBA picture: red top half, blue bottom half, a green square at
// the top left.
utils::Image marked_picture(std::uint32_t w, std::uint32_t h);
utils::Image solid_picture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> colour);

using test_support::DeviceOnlyCommon;

// A video sink that keeps what it is given.
class KeepingSink : public media::IVideoSink {
public:
  bool is_playing() override { return true; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return false; }
  void set_flip_vertical(bool) override {}
  void push_frame(media::VideoFrame frame) override { frames.push_back(std::move(frame)); }
  std::vector<media::VideoFrame> frames;
};

} // namespace outputs_test
