#pragma once
// One open V4L2 device node in V4L2 terms: capabilities, the capture formats
// and frame sizes in driver order, format negotiation, mmap streaming for
// capture and write() for output devices. No policy: the callers choose the
// format; failures are V4l2Error with the system's text.
//
// Thread rules: one thread at a time per device.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/capture/v4l2_io.h"

namespace ostrel::platform::v4l2 {

class V4l2Error : public std::runtime_error {
public:
  V4l2Error(const std::string& text, int code) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

struct DeviceCaps {
  std::string driver;
  std::string card;
  std::uint32_t caps = 0; // the node's own capabilities (device_caps when reported)
};

// One (pixel format, frame size) pair a capture device offers.
struct NativeType {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const NativeType&) const = default;
};

// The format the driver settled on.
struct StreamFormat {
  std::uint32_t fourcc = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_line = 0;
  std::uint32_t image_size = 0;
};

enum class DequeueStatus { frame, timeout, lost, failed };

struct DequeuedBuffer {
  DequeueStatus status = DequeueStatus::failed;
  unsigned index = 0;
  const std::uint8_t* data = nullptr;
  std::size_t bytes_used = 0;
  bool error_flag = false; // the driver marked the buffer as damaged
  int error = 0;           // errno for lost and failed
};

class V4l2Device {
public:
  // Opens the node and queries its capabilities; throws V4l2Error.
  V4l2Device(std::shared_ptr<V4l2Io> io, const std::string& path);
  ~V4l2Device();
  V4l2Device(const V4l2Device&) = delete;
  V4l2Device& operator=(const V4l2Device&) = delete;

  const std::string& path() const { return path_; }
  const DeviceCaps& caps() const { return caps_; }
  bool can_capture() const;
  bool can_output() const;

  // Every (format, size) of the capture queue in driver order; a stepwise or
  // continuous size range counts once, at its largest size.
  std::vector<NativeType> capture_types();

  // VIDIOC_S_FMT on the capture or output queue; the driver's answer.
  StreamFormat set_capture_format(const NativeType& type);
  StreamFormat set_output_format(const NativeType& type);

  // Maps `count` buffers, queues them all and starts the capture stream.
  void start_streaming(unsigned count);
  // Waits up to `timeout_ms` for a filled buffer. The buffer stays the
  // caller's until requeue().
  DequeuedBuffer dequeue(int timeout_ms);
  void requeue(unsigned index);
  // Stops the stream and unmaps the buffers; safe to call when not streaming.
  void stop_streaming();
  bool streaming() const { return streaming_; }

  // Writes one frame to an output device; throws V4l2Error on a short or failed write.
  void write_frame(std::span<const std::uint8_t> bytes);

private:
  StreamFormat set_format(std::uint32_t buffer_type, const NativeType& type);
  [[noreturn]] void fail(const std::string& what, int code) const;

  struct Mapping {
    void* address = nullptr;
    std::size_t length = 0;
  };

  std::shared_ptr<V4l2Io> io_;
  std::string path_;
  int fd_ = -1;
  DeviceCaps caps_;
  std::vector<Mapping> buffers_;
  bool streaming_ = false;
};

// The nodes that can stream video capture, in node order; nodes that cannot
// be opened or queried are left out.
std::vector<std::string> list_capture_nodes(V4l2Io& io);

} // namespace ostrel::platform::v4l2
