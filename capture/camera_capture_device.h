#pragma once
// The camera layer: capture devices listed by name ("/dev/videoN"), opened by
// exact name, a capture format chosen, and every frame handed to a callback as
// raw bytes with its size and signed row pitch.
//
// Thread rules: no lock. One thread at a time per device: construction, open,
// set_callback and start on the creating thread, then grab (and the callback)
// on the consumer's worker.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "base/image.h"

namespace ostrel::hal {

enum class CaptureType : std::uint32_t {
  RGB32 = 0, // B, G, R, X bytes
  RGB24 = 1, // B, G, R bytes
  YUY2 = 2,  // Y0, U, Y1, V bytes per two pixels
};

struct CaptureFormat {
  CaptureType type = CaptureType::RGB32;
  std::int32_t stride = 0; // bytes per row the device states; 0 when it states none
  utils::ImgSize size;
};

// Frame size, pointer to the top row, row pitch widened with its sign
// (a bottom-up buffer gives a negative pitch). Valid only during the call.
using FrameCallback = std::function<void(const utils::ImgSize&, unsigned char*, std::uint64_t)>;

// A camera-layer failure; what() is the message, which also goes to standard output.
class ErrorException : public std::runtime_error {
public:
  explicit ErrorException(const std::string& message);
};

class IVideoCaptureDevice {
public:
  virtual ~IVideoCaptureDevice() = default;
  // Activates the device and chooses the format; the requested size is not used.
  virtual bool open(const utils::ImgSize& requested) = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  // False once stopped, and once the device has gone away.
  virtual bool is_running() = 0;
  // Reads one frame and calls the callback with it; nothing while not running.
  // Waits for the device, never longer than a frame time-out.
  virtual void grab() = 0;
  virtual CaptureFormat get_format() = 0;
  virtual void set_callback(FrameCallback callback) = 0;
};

// Names of the video capture devices in node order; empty when none can be read.
std::vector<std::string> list_capture_devices();

// The device of exactly that name, not yet opened; null when none is listed.
// Throws ErrorException when it disappears between listing and construction.
std::unique_ptr<IVideoCaptureDevice> create_capture_device(std::string_view name);

// The "hal" logger (a colour console logger when none is registered).
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::hal
