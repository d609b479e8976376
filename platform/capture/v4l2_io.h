#pragma once
// The one seam between the camera and virtual-camera stand-ins and the kernel:
// the few system calls V4L2 needs. The system implementation forwards to
// libc; tests install a scripted device in its place.
//
// Thread rules: the current implementation is swapped under a mutex; callers
// keep the shared pointer they took, so a swap never pulls an object from
// under an open device. Implementations must allow calls from any thread.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::platform::v4l2 {

// Each call has the libc call's contract: -1 (or MAP_FAILED) and errno on failure.
class V4l2Io {
public:
  virtual ~V4l2Io() = default;
  // Video device nodes ("/dev/videoN"), in ascending N.
  virtual std::vector<std::string> device_nodes() = 0;
  virtual int open(const std::string& path, int flags) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void* mmap(std::size_t length, int prot, int flags, int fd, off_t offset) = 0;
  virtual int munmap(void* address, std::size_t length) = 0;
  // Waits for `events` on one descriptor; the revents, 0 on time-out, -1 on error.
  virtual int poll(int fd, short events, int timeout_ms) = 0;
  virtual ssize_t write(int fd, const void* bytes, std::size_t length) = 0;
};

// The libc implementation.
std::shared_ptr<V4l2Io> system_io();

// The implementation devices use from now on (the system one unless replaced).
std::shared_ptr<V4l2Io> current_io();

// Installs `io` (the system one when null) and returns the previous one.
std::shared_ptr<V4l2Io> replace_io(std::shared_ptr<V4l2Io> io);

// An ioctl retried while interrupted by a signal.
int xioctl(V4l2Io& io, int fd, unsigned long request, void* arg);

// The four characters of a pixel format code, for logs ("YUYV").
std::string fourcc_text(unsigned fourcc);

} // namespace ostrel::platform::v4l2
