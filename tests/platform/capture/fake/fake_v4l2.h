#pragma once
// A scripted V4L2 kernel behind the system-call seam: nodes that offer
// formats and sizes, negotiate as drivers do (the nearest offered size, the
// first format for an unknown code, padded rows), stream scripted frames
// through mmap buffers, accept written output frames, and can vanish
// (ENODEV on every call, POLLERR on poll) the way an unplugged camera does.

#include <linux/videodev2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/v4l2_io.h"

namespace fake_v4l2 {

struct FakeFormat {
  std::uint32_t fourcc = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes; // discrete sizes, in driver order
  bool stepwise = false;                                      // sizes[0] min, sizes[1] max
};

struct ScriptedFrame {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> bytes_used; // what the driver reports; the byte count when unset
  bool error_flag = false;
  bool vanish = false; // the device disappears instead of delivering this frame

  static ScriptedFrame of(std::vector<std::uint8_t> bytes) {
    ScriptedFrame f;
    f.bytes = std::move(bytes);
    return f;
  }
  static ScriptedFrame vanishing() {
    ScriptedFrame f;
    f.vanish = true;
    return f;
  }
};

struct FakeNode {
  std::string path;
  std::string driver = "uvcvideo";
  std::string card = "Scripted Camera";
  std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<FakeFormat> formats;
  std::uint32_t row_padding = 0; // bytes the driver adds to every row
  bool zero_bytes_per_line = false;
  bool unopenable = false;
  int vanish_after_opens = -1; // the device disappears after this many opens
  std::deque<ScriptedFrame> frames;
  // Output side: formats taken on the output queue, EBUSY when another writer holds it.
  std::set<std::uint32_t> output_formats;
  bool output_busy = false;
  bool fail_writes = false;

  // Filled by the fake.
  bool gone = false;
  std::vector<std::vector<std::uint8_t>> written;
  v4l2_pix_format capture_format{};
  v4l2_pix_format output_format{};
  int opens = 0;
  int set_format_calls = 0;
};

class FakeIo final : public ostrel::platform::v4l2::V4l2Io {
public:
  FakeNode& add(FakeNode node);
  FakeNode& node(const std::string& path);
  // The device disappears at once.
  void vanish(const std::string& path);
  int open_descriptors();

  std::vector<std::string> device_nodes() override;
  int open(const std::string& path, int flags) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override;
  int munmap(void* address, std::size_t length) override;
  int poll(int fd, short events, int timeout_ms) override;
  ssize_t write(int fd, const void* bytes, std::size_t length) override;

private:
  struct Buffer {
    std::vector<std::uint8_t> memory;
    bool queued = false;
    bool mapped = false;
  };
  struct Open {
    std::string path;
    std::vector<Buffer> buffers;
    std::deque<unsigned> queue;
    bool streaming = false;
  };
  int fail(int code);
  // The open descriptor and its node; null (errno EBADF or ENODEV) when closed or gone.
  Open* live(int fd, FakeNode*& node);
  int do_ioctl(Open& o, FakeNode& n, unsigned long request, void* arg);
  int set_format(FakeNode& n, v4l2_format& f);

  std::mutex mutex_;
  std::map<std::string, FakeNode> nodes_;
  std::map<int, Open> open_;
  int next_fd_ = 100;
};

// Bytes per pixel of the packed formats the fake knows (MJPG: 0).
std::uint32_t bytes_per_pixel(std::uint32_t fourcc);

// Installs a fresh FakeIo as the process's V4L2 seam while alive.
class ScopedFakeIo {
public:
  ScopedFakeIo();
  ~ScopedFakeIo();
  ScopedFakeIo(const ScopedFakeIo&) = delete;
  ScopedFakeIo& operator=(const ScopedFakeIo&) = delete;
  FakeIo& operator*() { return *io_; }
  FakeIo* operator->() { return io_.get(); }

private:
  std::shared_ptr<FakeIo> io_;
  std::shared_ptr<ostrel::platform::v4l2::V4l2Io> previous_;
};

} // namespace fake_v4l2
