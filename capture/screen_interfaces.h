#pragma once
// Screens: monitors, other programs' windows and this program's output
// windows seen through one interface, with the records that describe the
// desktop's monitors and windows and the capture and writer interfaces.
// Every operation documents its thread where it is not the caller's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/image.h"
#include "backend/device/input_codes.h"
#include "media/frame_pool.h"

namespace ostrel::screen {

struct Monitor {
  std::string name;
  utils::ImgSize size;
};

// A top-level window: its whole UTF-8 title, its size and its desktop id
// (0 when unknown, as in a record read back from a saved description).
struct Window_pms {
  std::string name;
  utils::ImgSize size;
  std::uint64_t id = 0;
};

class IScreenCapture {
public:
  virtual ~IScreenCapture() = default;
  virtual utils::ImgSize size() = 0;
  // The oldest waiting picture (top-down packed RGBA, row step width × 4),
  // taken out of the capture; empty when none waits.
  virtual media::ResourcePtr<utils::Image> get_frame() = 0;
  // Pictures are made once, in buffers of `pool` (from the next frame on),
  // so that they live and recycle as the reader's own frames do.
  virtual void set_frame_pool(media::VideoFramePool pool) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool is_started() = 0;
};

class IScreenWriter {
public:
  virtual ~IScreenWriter() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool is_started() = 0;
  virtual void write(const utils::Image& image) = 0;
  virtual std::uint64_t unused_count() { return 0; }
  virtual void unused_action() {}
};

using InputCallback = std::function<void()>;

class IScreen {
public:
  virtual ~IScreen() = default;
  virtual utils::ImgSize size() = 0;
  virtual void set_input_callback(InputCallback callback) = 0;
  // The callback runs on the thread that sees the window close.
  virtual void set_close_callback(std::function<void()> callback) = 0;
  virtual bool is_open() = 0;
  virtual bool is_closed() = 0;
  // A click at a point relative to the window; true when delivered.
  virtual bool mouse_input(bool right_button, const int (&position)[2]) = 0;
  virtual bool keyboard_input(input::Key_code key) = 0;
  virtual std::uint64_t input_response_time() = 0;
  virtual void set_input_response_time(std::uint64_t milliseconds) = 0;
  virtual std::string name() = 0;
  virtual std::shared_ptr<IScreenCapture> make_capture() { return nullptr; }
  virtual std::shared_ptr<IScreenWriter> make_writer() { return nullptr; }
};

class IWindow : public IScreen {
public:
  virtual void poll_events() = 0;
  virtual std::string title() = 0;
  virtual bool unused_query() { return false; }
  virtual void unused_action() {}
};

} // namespace ostrel::screen
