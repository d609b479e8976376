/*
 * Drives one V4L2 node through ioctls, memory-mapped capture buffers and plain writes, all passed
 * to the V4l2Io object it was given. For capture, a caller picks an entry from capture_types(),
 * negotiates it with set_capture_format(), starts the stream, then alternates dequeue() and
 * requeue() until it stops. The descriptor and the buffer mappings are the shared state: a
 * mapping's position in buffers_ is the driver's buffer index. Setup calls report failure by
 * throwing, while dequeue() returns a status, so that a time-out or an unplugged device is an
 * ordinary result in the capture loop.
 */
#include "platform/capture/v4l2_device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace ostrel::platform::v4l2 {
namespace {

// The driver's text fields have a fixed size; bounding the search by the capacity keeps a field
// without a terminator from being read past its end.
std::string fixed_text(const __u8* bytes, std::size_t capacity) {
  const auto* chars = reinterpret_cast<const char*>(bytes);
  return std::string(chars, strnlen(chars, capacity));
}

v4l2_buffer capture_buffer(unsigned index) {
  v4l2_buffer buf{};
  buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buf.memory = V4L2_MEMORY_MMAP;
  buf.index = index;
  return buf;
}

// The capabilities field can describe the whole physical device, which may have several nodes.
// device_caps describes just the opened node, but holds a value only when the flag is set.
std::uint32_t node_caps(const v4l2_capability& cap) {
  return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

} // namespace

V4l2Device::V4l2Device(std::shared_ptr<V4l2Io> io, const std::string& path) : io_(std::move(io)), path_(path) {
  // Non-blocking so that a read never outlives its poll time-out.
  fd_ = io_->open(path_, O_RDWR | O_NONBLOCK);
  if (fd_ < 0) {
    fail("open", errno);
  }
  v4l2_capability cap{};
  if (xioctl(*io_, fd_, VIDIOC_QUERYCAP, &cap) < 0) {
    // The code is kept before close() can overwrite errno. The descriptor is closed here because a
    // constructor that throws never reaches the destructor.
    const int code = errno;
    io_->close(fd_);
    fd_ = -1;
    fail("VIDIOC_QUERYCAP", code);
  }
  caps_.driver = fixed_text(cap.driver, sizeof cap.driver);
  caps_.card = fixed_text(cap.card, sizeof cap.card);
  caps_.caps = node_caps(cap);
}

V4l2Device::~V4l2Device() {
  // Stopping comes before the close because its ioctls need the open descriptor.
  stop_streaming();
  if (fd_ >= 0) {
    io_->close(fd_);
  }
}

bool V4l2Device::can_capture() const {
  return (caps_.caps & V4L2_CAP_VIDEO_CAPTURE) && (caps_.caps & V4L2_CAP_STREAMING);
}

bool V4l2Device::can_output() const { return (caps_.caps & V4L2_CAP_VIDEO_OUTPUT) != 0; }

void V4l2Device::fail(const std::string& what, int code) const {
  throw V4l2Error(path_ + ": " + what + " failed: " + std::strerror(code), code);
}

std::vector<NativeType> V4l2Device::capture_types() {
  std::vector<NativeType> types;
  for (__u32 f = 0;; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(*io_, fd_, VIDIOC_ENUM_FMT, &desc) < 0) {
      // EINVAL is how the driver marks the end of the list, so it ends the loop; other errors are
      // thrown.
      if (errno != EINVAL) {
        fail("VIDIOC_ENUM_FMT", errno);
      }
      break;
    }
    for (__u32 s = 0;; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = desc.pixelformat;
      if (xioctl(*io_, fd_, VIDIOC_ENUM_FRAMESIZES, &size) < 0) {
        if (errno != EINVAL) {
          fail("VIDIOC_ENUM_FRAMESIZES", errno);
        }
        if (s == 0) {
          // A driver without size enumeration: the format at its current size.
          types.push_back({desc.pixelformat, 0, 0});
        }
        break;
      }
      // Discrete sizes come one per index, so the loop goes on to the next. A range is described
      // completely by index 0, so one entry is added and the loop ends.
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        types.push_back({desc.pixelformat, size.discrete.width, size.discrete.height});
        continue;
      }
      types.push_back({desc.pixelformat, size.stepwise.max_width, size.stepwise.max_height});
      break;
    }
  }
  return types;
}

// A zero width or height means "keep the current size": the current format is read first and its
// size is reused. With the node at 640x480, a type of {fourcc, 0, 0} asks for 640x480 in the new
// pixel format.
StreamFormat V4l2Device::set_format(std::uint32_t buffer_type, const NativeType& type) {
  v4l2_format fmt{};
  fmt.type = buffer_type;
  if (type.width == 0 || type.height == 0) {
    if (xioctl(*io_, fd_, VIDIOC_G_FMT, &fmt) < 0) {
      fail("VIDIOC_G_FMT", errno);
    }
  }
  fmt.type = buffer_type;
  fmt.fmt.pix.pixelformat = type.fourcc;
  if (type.width != 0 && type.height != 0) {
    fmt.fmt.pix.width = type.width;
    fmt.fmt.pix.height = type.height;
  }
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // Zeroed so that the driver works out the row and image sizes itself; after VIDIOC_G_FMT these
  // fields still hold the values of the former format.
  fmt.fmt.pix.bytesperline = 0;
  fmt.fmt.pix.sizeimage = 0;
  if (xioctl(*io_, fd_, VIDIOC_S_FMT, &fmt) < 0) {
    fail("VIDIOC_S_FMT", errno);
  }
  // VIDIOC_S_FMT succeeds even when the driver adjusts the request, and writes its choice back
  // into fmt. The result may therefore differ from the type asked for, and buffers must be read by
  // these values.
  return {fmt.fmt.pix.pixelformat, fmt.fmt.pix.width, fmt.fmt.pix.height, fmt.fmt.pix.bytesperline,
          fmt.fmt.pix.sizeimage};
}

StreamFormat V4l2Device::set_capture_format(const NativeType& type) {
  return set_format(V4L2_BUF_TYPE_VIDEO_CAPTURE, type);
}

StreamFormat V4l2Device::set_output_format(const NativeType& type) {
  return set_format(V4L2_BUF_TYPE_VIDEO_OUTPUT, type);
}

// Ends a running stream first, so a second call starts afresh. The driver may grant another number
// of buffers than `count`; the loops below follow the number it wrote back into req.count.
void V4l2Device::start_streaming(unsigned count) {
  stop_streaming();
  v4l2_requestbuffers req{};
  req.count = count;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (xioctl(*io_, fd_, VIDIOC_REQBUFS, &req) < 0) {
    fail("VIDIOC_REQBUFS", errno);
  }
  if (req.count == 0) {
    fail("VIDIOC_REQBUFS (no buffers)", ENOMEM);
  }
  // A failure part-way releases what was set up so far.
  auto undo_and_fail = [this](const char* what) {
    // Saved first, since the calls in stop_streaming() can change errno.
    const int code = errno;
    stop_streaming();
    fail(what, code);
  };
  for (__u32 i = 0; i < req.count; ++i) {
    v4l2_buffer buf = capture_buffer(i);
    if (xioctl(*io_, fd_, VIDIOC_QUERYBUF, &buf) < 0) {
      undo_and_fail("VIDIOC_QUERYBUF");
    }
    void* address = io_->mmap(buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
    if (address == MAP_FAILED) {
      undo_and_fail("mmap");
    }
    // Appended in index order, which lets dequeue() look a mapping up by the driver's index.
    buffers_.push_back({address, buf.length});
  }
  // The buffers are handed over before the stream starts, so that the driver has somewhere to put
  // the first frames.
  for (__u32 i = 0; i < req.count; ++i) {
    v4l2_buffer buf = capture_buffer(i);
    if (xioctl(*io_, fd_, VIDIOC_QBUF, &buf) < 0) {
      undo_and_fail("VIDIOC_QBUF");
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(*io_, fd_, VIDIOC_STREAMON, &type) < 0) {
    undo_and_fail("VIDIOC_STREAMON");
  }
  streaming_ = true;
}

DequeuedBuffer V4l2Device::dequeue(int timeout_ms) {
  DequeuedBuffer out;
  // The wait happens here, not in VIDIOC_DQBUF, which returns at once on this non-blocking
  // descriptor.
  const int revents = io_->poll(fd_, POLLIN, timeout_ms);
  if (revents < 0) {
    out.error = errno;
    out.status = errno == ENODEV ? DequeueStatus::lost : DequeueStatus::failed;
    return out;
  }
  if (revents == 0) {
    out.status = DequeueStatus::timeout;
    return out;
  }
  // A node whose device was unplugged reports POLLERR (and ENODEV on every call).
  v4l2_buffer buf = capture_buffer(0);
  if (xioctl(*io_, fd_, VIDIOC_DQBUF, &buf) < 0) {
    out.error = errno;
    // Ready in poll but nothing to take: reported as a time-out, so the caller can simply try
    // again.
    if (errno == EAGAIN) {
      out.status = DequeueStatus::timeout;
    } else if (errno == ENODEV || (revents & (POLLERR | POLLHUP))) {
      out.status = DequeueStatus::lost;
    } else {
      out.status = DequeueStatus::failed;
    }
    return out;
  }
  // The index comes from the driver and is checked before it selects a mapping.
  if (buf.index >= buffers_.size()) {
    out.status = DequeueStatus::failed;
    out.error = EINVAL;
    return out;
  }
  out.status = DequeueStatus::frame;
  out.index = buf.index;
  // Points straight into the mapped buffer without a copy; it must not be used after requeue()
  // lets the driver refill it or stop_streaming() unmaps it.
  out.data = static_cast<const std::uint8_t*>(buffers_[buf.index].address);
  // Limited to the mapping's length: a reported 700000 bytes in a buffer of 614400 gives 614400.
  out.bytes_used = std::min<std::size_t>(buf.bytesused, buffers_[buf.index].length);
  out.error_flag = (buf.flags & V4L2_BUF_FLAG_ERROR) != 0;
  return out;
}

void V4l2Device::requeue(unsigned index) {
  v4l2_buffer buf = capture_buffer(index);
  if (xioctl(*io_, fd_, VIDIOC_QBUF, &buf) < 0) {
    fail("VIDIOC_QBUF", errno);
  }
}

// Works in a fixed order: stream off, mappings removed, then a request for zero buffers to free
// them, which a driver may refuse while they are still mapped. Results are ignored because this
// also runs in the destructor and during error handling.
void V4l2Device::stop_streaming() {
  if (fd_ < 0) {
    return;
  }
  if (streaming_) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(*io_, fd_, VIDIOC_STREAMOFF, &type);
    streaming_ = false;
  }
  if (buffers_.empty()) {
    return;
  }
  for (const Mapping& m : buffers_) {
    io_->munmap(m.address, m.length);
  }
  buffers_.clear();
  v4l2_requestbuffers req{};
  req.count = 0;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  xioctl(*io_, fd_, VIDIOC_REQBUFS, &req);
}

// A partial write continues from where it stopped: if 4096 of 10000 bytes are taken, the next call
// offers the remaining 5904. An empty span writes nothing.
void V4l2Device::write_frame(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = io_->write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // The node is non-blocking: wait a little for the reader to free a buffer.
      if (errno == EAGAIN && io_->poll(fd_, POLLOUT, 100) > 0) {
        continue;
      }
      fail("write", errno);
    }
    // Without progress the loop would never end, so a write of zero bytes counts as an
    // input/output error.
    if (n == 0) {
      fail("write", EIO);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Each node is opened just long enough to query it. The test matches can_capture(): a node needs
// both video capture and streaming, judged by its own capabilities.
std::vector<std::string> list_capture_nodes(V4l2Io& io) {
  std::vector<std::string> nodes;
  for (const std::string& path : io.device_nodes()) {
    const int fd = io.open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
      continue;
    }
    v4l2_capability cap{};
    if (xioctl(io, fd, VIDIOC_QUERYCAP, &cap) == 0) {
      const std::uint32_t caps = node_caps(cap);
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
        nodes.push_back(path);
      }
    }
    io.close(fd);
  }
  return nodes;
}

} // namespace ostrel::platform::v4l2
