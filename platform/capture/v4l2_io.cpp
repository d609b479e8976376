/*
 * Forwards the V4L2 system calls to libc and holds the process-wide choice of which V4l2Io is in
 * use. current_io() and replace_io() share one slot guarded by io_mutex, and the slot starts out
 * with the system implementation. Callers receive a shared pointer, so an object that has been
 * replaced lives on until its last user lets go.
 */
#include "platform/capture/v4l2_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>
#include <utility>

namespace ostrel::platform::v4l2 {
namespace {

class SystemIo final : public V4l2Io {
public:
  std::vector<std::string> device_nodes() override {
    std::vector<std::pair<unsigned, std::string>> found;
    std::error_code ec;
    // With the error code given, a /dev that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("video", 0) != 0 || name.size() == 5) {
        continue;
      }
      unsigned n = 0;
      const char* first = name.data() + 5;
      const char* last = name.data() + name.size();
      auto [end, err] = std::from_chars(first, last, n);
      // The digits must reach the end of the name: "video10" is kept, "video1a" is not.
      if (err == std::errc() && end == last) {
        found.emplace_back(n, entry.path().string());
      }
    }
    // Sorted by number, not by text, so video2 comes before video10.
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [n, path] : found) {
      nodes.push_back(std::move(path));
    }
    return nodes;
  }
  int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags | O_CLOEXEC); }
  int close(int fd) override { return ::close(fd); }
  int ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) override {
    return ::mmap(nullptr, length, prot, flags, fd, offset);
  }
  int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
  int poll(int fd, short events, int timeout_ms) override {
    pollfd p{fd, events, 0};
    int r = 0;
    do {
      r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    // The result can contain POLLERR or POLLHUP although they were not requested;
    // V4l2Device::dequeue() uses them to recognise a lost device.
    return r <= 0 ? r : p.revents;
  }
  ssize_t write(int fd, const void* bytes, std::size_t length) override { return ::write(fd, bytes, length); }
};

std::mutex io_mutex;
// Call with io_mutex held: the reference gives direct access to the shared slot.
std::shared_ptr<V4l2Io>& io_slot() {
  static std::shared_ptr<V4l2Io> slot = system_io();
  return slot;
}

} // namespace

std::shared_ptr<V4l2Io> system_io() {
  static const std::shared_ptr<V4l2Io> io = std::make_shared<SystemIo>();
  return io;
}

std::shared_ptr<V4l2Io> current_io() {
  std::lock_guard lock(io_mutex);
  return io_slot();
}

std::shared_ptr<V4l2Io> replace_io(std::shared_ptr<V4l2Io> io) {
  std::lock_guard lock(io_mutex);
  auto previous = std::move(io_slot());
  io_slot() = io ? std::move(io) : system_io();
  return previous;
}

int xioctl(V4l2Io& io, int fd, unsigned long request, void* arg) {
  int r = 0;
  do {
    r = io.ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The first character is in the lowest byte: 0x56595559 gives "YUYV". Bytes outside printable
// ASCII become '?'.
std::string fourcc_text(unsigned fourcc) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xff);
    text[i] = (c >= 32 && c < 127) ? c : '?';
  }
  return text;
}

} // namespace ostrel::platform::v4l2
