/*
 * Answers V4L2 system calls from memory, so capture code can run against nodes that a test sets
 * up. An open descriptor holds its own buffers, queue and streaming state, while formats, scripted
 * frames and written output sit on the node and are shared by its descriptors. Capture runs S_FMT,
 * REQBUFS, QUERYBUF, mmap, QBUF, STREAMON, then poll and DQBUF; S_FMT comes first because it fixes
 * the buffer size. The public FakeIo methods take mutex_, which is not recursive, so the private
 * helpers leave locking to them.
 */
#include "fake_v4l2.h"

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace fake_v4l2 {

// Zero covers every code not listed, and set_format takes it to mean a picture without a fixed row
// length.
std::uint32_t bytes_per_pixel(std::uint32_t fourcc) {
  switch (fourcc) {
  case V4L2_PIX_FMT_XBGR32:
  case V4L2_PIX_FMT_BGR32:
  case V4L2_PIX_FMT_ABGR32:
  case V4L2_PIX_FMT_XRGB32:
  case V4L2_PIX_FMT_RGB32:
  case V4L2_PIX_FMT_ARGB32:
    return 4;
  case V4L2_PIX_FMT_BGR24:
  case V4L2_PIX_FMT_RGB24:
    return 3;
  case V4L2_PIX_FMT_YUYV:
    return 2;
  default:
    return 0;
  }
}

// Adding a path that is already present replaces that node in place. The returned reference stays
// valid as further nodes are added, since std::map does not move its elements.
FakeNode& FakeIo::add(FakeNode node) {
  std::lock_guard lock(mutex_);
  const std::string path = node.path;
  return nodes_[path] = std::move(node);
}

FakeNode& FakeIo::node(const std::string& path) {
  std::lock_guard lock(mutex_);
  return nodes_.at(path);
}

void FakeIo::vanish(const std::string& path) {
  std::lock_guard lock(mutex_);
  nodes_.at(path).gone = true;
}

int FakeIo::open_descriptors() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(open_.size());
}

int FakeIo::fail(int code) {
  errno = code;
  return -1;
}

std::vector<std::string> FakeIo::device_nodes() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [path, n] : nodes_) {
    if (!n.gone) {
      paths.push_back(path);
    }
  }
  // Node order: /dev/video2 before /dev/video10.
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    // A shorter path sorts first and equal lengths compare as text: /dev/video2 has 11 characters
    // and /dev/video10 has 12, while plain text order would put 10 first.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return paths;
}

int FakeIo::open(const std::string& path, int) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(path);
  if (it == nodes_.end() || it->second.gone) {
    return fail(ENOENT);
  }
  if (it->second.unopenable) {
    return fail(EACCES);
  }
  // With vanish_after_opens at 1, the first open raises opens to 1 and succeeds; the second finds
  // 1 >= 1 and marks the node gone. A negative value turns this off.
  if (it->second.vanish_after_opens >= 0 && it->second.opens >= it->second.vanish_after_opens) {
    it->second.gone = true;
    return fail(ENOENT);
  }
  ++it->second.opens;
  // Numbers are not reused, so a call on a closed descriptor cannot reach a newer one.
  const int fd = next_fd_++;
  open_[fd].path = path;
  return fd;
}

// Looks in open_ directly instead of through live, so descriptors of a vanished node can still be
// closed.
int FakeIo::close(int fd) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(fd);
  if (it == open_.end()) {
    return fail(EBADF);
  }
  open_.erase(it);
  return 0;
}

int FakeIo::set_format(FakeNode& n, v4l2_format& f) {
  v4l2_pix_format& p = f.fmt.pix;
  if (f.type == V4L2_BUF_TYPE_VIDEO_OUTPUT) {
    if (!(n.caps & V4L2_CAP_VIDEO_OUTPUT)) {
      return fail(EINVAL);
    }
    if (n.output_busy) {
      return fail(EBUSY);
    }
    // A loopback node keeps its format when asked for one it does not take.
    if (n.output_formats.count(p.pixelformat)) {
      n.output_format = p;
      n.output_format.bytesperline = p.width * bytes_per_pixel(p.pixelformat) + n.row_padding;
      n.output_format.sizeimage = n.output_format.bytesperline * p.height;
    }
    p = n.output_format;
    return 0;
  }
  if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || n.formats.empty()) {
    return fail(EINVAL);
  }
  ++n.set_format_calls;
  // Drivers answer an unknown code with a format of their own.
  const FakeFormat* chosen = &n.formats.front();
  for (const FakeFormat& ff : n.formats) {
    if (ff.fourcc == p.pixelformat) {
      chosen = &ff;
    }
  }
  // ... and a size with the nearest offered one.
  std::pair<std::uint32_t, std::uint32_t> size = chosen->sizes.front();
  // Each axis is clamped on its own: with a range of 1280x720 to 2560x1440, a request for 800x2000
  // becomes 1280x1440.
  if (chosen->stepwise) {
    size = {std::clamp(p.width, chosen->sizes[0].first, chosen->sizes[1].first),
            std::clamp(p.height, chosen->sizes[0].second, chosen->sizes[1].second)};
  } else {
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (const auto& s : chosen->sizes) {
      const std::uint64_t d = static_cast<std::uint64_t>(std::abs(static_cast<long>(s.first) - long(p.width))) +
                              static_cast<std::uint64_t>(std::abs(static_cast<long>(s.second) - long(p.height)));
      // Distance is the width difference plus the height difference. For 400x300, 640x480 scores
      // 240 + 180 = 420 and 320x240 scores 80 + 60 = 140, so the latter wins. The strict
      // comparison keeps the earlier size on a tie.
      if (d < best) {
        best = d;
        size = s;
      }
    }
  }
  p.pixelformat = chosen->fourcc;
  p.width = size.first;
  p.height = size.second;
  p.field = V4L2_FIELD_NONE;
  const std::uint32_t bpp = bytes_per_pixel(chosen->fourcc);
  // Without a row stride, two bytes per pixel set the buffer size: 1280x720 gives 1843200.
  if (bpp == 0) {
    p.bytesperline = 0;
    p.sizeimage = p.width * p.height * 2;
  } else {
    p.bytesperline = p.width * bpp + n.row_padding;
    p.sizeimage = p.bytesperline * p.height;
    // Cleared after sizeimage is worked out, so the image size still counts the full rows.
    if (n.zero_bytes_per_line) {
      p.bytesperline = 0;
    }
  }
  n.capture_format = p;
  return 0;
}

int FakeIo::do_ioctl(Open& o, FakeNode& n, unsigned long request, void* arg) {
  switch (request) {
  case VIDIOC_QUERYCAP: {
    auto* cap = static_cast<v4l2_capability*>(arg);
    *cap = {};
    std::strncpy(reinterpret_cast<char*>(cap->driver), n.driver.c_str(), sizeof cap->driver - 1);
    std::strncpy(reinterpret_cast<char*>(cap->card), n.card.c_str(), sizeof cap->card - 1);
    cap->device_caps = n.caps;
    cap->capabilities = n.caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
  }
  case VIDIOC_ENUM_FMT: {
    auto* d = static_cast<v4l2_fmtdesc*>(arg);
    if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= n.formats.size()) {
      return fail(EINVAL);
    }
    d->pixelformat = n.formats[d->index].fourcc;
    return 0;
  }
  case VIDIOC_ENUM_FRAMESIZES: {
    auto* s = static_cast<v4l2_frmsizeenum*>(arg);
    auto it = std::find_if(n.formats.begin(), n.formats.end(),
                           [&](const FakeFormat& f) { return f.fourcc == s->pixel_format; });
    if (it == n.formats.end()) {
      return fail(EINVAL);
    }
    if (it->stepwise) {
      if (s->index != 0) {
        return fail(EINVAL);
      }
      s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
      s->stepwise = {it->sizes[0].first, it->sizes[1].first, 2, it->sizes[0].second, it->sizes[1].second, 2};
      return 0;
    }
    if (s->index >= it->sizes.size()) {
      return fail(EINVAL);
    }
    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    s->discrete = {it->sizes[s->index].first, it->sizes[s->index].second};
    return 0;
  }
  case VIDIOC_G_FMT: {
    auto* f = static_cast<v4l2_format*>(arg);
    f->fmt.pix = f->type == V4L2_BUF_TYPE_VIDEO_OUTPUT ? n.output_format : n.capture_format;
    return 0;
  }
  case VIDIOC_S_FMT:
    return set_format(n, *static_cast<v4l2_format*>(arg));
  case VIDIOC_REQBUFS: {
    auto* r = static_cast<v4l2_requestbuffers*>(arg);
    if (r->memory != V4L2_MEMORY_MMAP || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || o.streaming) {
      return fail(EINVAL);
    }
    // Reassigning the buffers frees their memory, which would leave mapped pointers dangling.
    for (const Buffer& b : o.buffers) {
      if (b.mapped) {
        return fail(EBUSY);
      }
    }
    o.buffers.assign(r->count, Buffer{});
    for (Buffer& b : o.buffers) {
      // At least one byte gives data() a real address for munmap to match, even before a format is
      // set.
      b.memory.assign(std::max<std::uint32_t>(n.capture_format.sizeimage, 1), 0);
    }
    o.queue.clear();
    return 0;
  }
  case VIDIOC_QUERYBUF: {
    auto* b = static_cast<v4l2_buffer*>(arg);
    if (b->index >= o.buffers.size()) {
      return fail(EINVAL);
    }
    b->length = static_cast<std::uint32_t>(o.buffers[b->index].memory.size());
    // The offset is a key, not a position in memory: index 2 yields 8192, which mmap divides by
    // 4096 to get 2 back.
    b->m.offset = b->index * 4096;
    return 0;
  }
  case VIDIOC_QBUF: {
    auto* b = static_cast<v4l2_buffer*>(arg);
    if (b->index >= o.buffers.size() || o.buffers[b->index].queued) {
      return fail(EINVAL);
    }
    o.buffers[b->index].queued = true;
    o.queue.push_back(b->index);
    return 0;
  }
  case VIDIOC_DQBUF: {
    auto* b = static_cast<v4l2_buffer*>(arg);
    // poll tests the same three conditions, so after POLLIN this check passes if nothing changed
    // in between.
    if (!o.streaming || o.queue.empty() || n.frames.empty()) {
      return fail(EAGAIN);
    }
    ScriptedFrame frame = std::move(n.frames.front());
    n.frames.pop_front();
    if (frame.vanish) {
      n.gone = true;
      return fail(ENODEV);
    }
    const unsigned index = o.queue.front();
    o.queue.pop_front();
    Buffer& buffer = o.buffers[index];
    buffer.queued = false;
    // A long frame is cut to the buffer; a short one leaves older bytes after its end. The
    // reported bytesused can be scripted apart from the count copied.
    const std::size_t n_copy = std::min(frame.bytes.size(), buffer.memory.size());
    std::copy_n(frame.bytes.begin(), n_copy, buffer.memory.begin());
    b->index = index;
    b->bytesused = frame.bytes_used.value_or(static_cast<std::uint32_t>(n_copy));
    b->flags = frame.error_flag ? V4L2_BUF_FLAG_ERROR : 0;
    return 0;
  }
  case VIDIOC_STREAMON:
    if (o.buffers.empty()) {
      return fail(EINVAL);
    }
    o.streaming = true;
    return 0;
  case VIDIOC_STREAMOFF:
    o.streaming = false;
    // The queue and the queued flags are reset together, otherwise QBUF would refuse these buffers
    // after a restart. Unread scripted frames stay on the node.
    o.queue.clear();
    for (Buffer& b : o.buffers) {
      b.queued = false;
    }
    return 0;
  default:
    return fail(ENOTTY);
  }
}

// Callers must hold mutex_. The lookup with at() relies on nodes staying in nodes_ after they
// vanish; they are marked gone, not erased.
FakeIo::Open* FakeIo::live(int fd, FakeNode*& node) {
  auto it = open_.find(fd);
  if (it == open_.end()) {
    fail(EBADF);
    return nullptr;
  }
  node = &nodes_.at(it->second.path);
  if (node->gone) {
    fail(ENODEV);
    return nullptr;
  }
  return &it->second;
}

int FakeIo::ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard lock(mutex_);
  FakeNode* n = nullptr;
  Open* o = live(fd, n);
  return o ? do_ioctl(*o, *n, request, arg) : -1;
}

void* FakeIo::mmap(std::size_t length, int, int, int fd, off_t offset) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(fd);
  if (it == open_.end()) {
    errno = EBADF;
    return MAP_FAILED;
  }
  const auto index = static_cast<std::size_t>(offset / 4096);
  if (index >= it->second.buffers.size() || length > it->second.buffers[index].memory.size()) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // The pointer handed out is the buffer's own storage, so what DQBUF copies in appears at the
  // mapped address.
  it->second.buffers[index].mapped = true;
  return it->second.buffers[index].memory.data();
}

int FakeIo::munmap(void* address, std::size_t) {
  std::lock_guard lock(mutex_);
  for (auto& [fd, o] : open_) {
    for (Buffer& b : o.buffers) {
      if (b.memory.data() == address) {
        b.mapped = false;
        return 0;
      }
    }
  }
  return fail(EINVAL);
}

// Returns the event bits themselves, not a count of ready descriptors, so an unknown descriptor
// gives POLLNVAL and leaves errno alone.
int FakeIo::poll(int fd, short events, int) {
  std::lock_guard lock(mutex_);
  auto it = open_.find(fd);
  if (it == open_.end()) {
    return POLLNVAL;
  }
  FakeNode& n = nodes_.at(it->second.path);
  if (n.gone) {
    return POLLERR;
  }
  if (events & POLLOUT) {
    return POLLOUT;
  }
  // Never waits: a device with nothing scripted is a time-out.
  if (it->second.streaming && !it->second.queue.empty() && !n.frames.empty()) {
    return POLLIN;
  }
  return 0;
}

ssize_t FakeIo::write(int fd, const void* bytes, std::size_t length) {
  std::lock_guard lock(mutex_);
  FakeNode* node = nullptr;
  if (!live(fd, node)) {
    return -1;
  }
  FakeNode& n = *node;
  if (n.fail_writes || !(n.caps & V4L2_CAP_VIDEO_OUTPUT)) {
    return fail(EINVAL);
  }
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  n.written.emplace_back(p, p + length);
  return static_cast<ssize_t>(length);
}

// io_ is declared before previous_, so the fake exists by the time replace_io receives it.
ScopedFakeIo::ScopedFakeIo() : io_(std::make_shared<FakeIo>()), previous_(ostrel::platform::v4l2::replace_io(io_)) {}

ScopedFakeIo::~ScopedFakeIo() { ostrel::platform::v4l2::replace_io(previous_); }

} // namespace fake_v4l2
