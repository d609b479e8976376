/*
 * Finds video capture nodes by name and turns one camera's frames into RGB32, RGB24 or YUY2 rows
 * for a callback. A caller creates the device, opens it, which fixes the format and starts the
 * stream, then starts it and calls grab repeatedly. A grab dequeues at most one buffer, converts
 * or passes on its bytes, runs the callback on the calling thread and gives the buffer back. The
 * pitches and repack mode worked out while the format is set drive the handling of every later
 * frame. Once the camera is lost, grabs do nothing until a new device is created.
 */
#include "capture/camera_capture_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "capture/camera_frame_convert.h"
#include "capture/capture_module_logger.h"
#include "platform/capture/v4l2_device.h"
#include "platform/capture/v4l2_mjpg_decoder.h"

namespace ostrel::hal {
namespace v4l2 = platform::v4l2;

namespace {

// How long one grab waits for the camera: long enough for a slow camera's
// frame, short enough that a stop request is seen soon.
constexpr int grab_timeout_ms = 500;
// grab holds one of these at a time, from dequeue to requeue, which leaves the others for the
// driver to fill meanwhile.
constexpr unsigned stream_buffers = 4;

// How the bytes of a native format become bytes of a capture type.
enum class Repack {
  // The callback gets the driver's own buffer, padding included, without a copy.
  none,
  swap_rgb24,  // R,G,B → B,G,R
  from_xrgb32, // X,R,G,B → B,G,R,X
  decode_mjpg, // Motion-JPEG → B,G,R,X
};

struct Mapping {
  CaptureType type;
  Repack repack;
  int rank; // choice order: RGB32, RGB24, YUY2, then Motion-JPEG
};

// Pairs a V4L2 format with the capture type it can become; nullopt means the format can't be used.
// The ranks must stay in step with choice_text.
std::optional<Mapping> map_fourcc(std::uint32_t fourcc) {
  switch (fourcc) {
  case V4L2_PIX_FMT_XBGR32:
  case V4L2_PIX_FMT_BGR32:
  case V4L2_PIX_FMT_ABGR32:
    return Mapping{CaptureType::RGB32, Repack::none, 0};
  case V4L2_PIX_FMT_XRGB32:
  case V4L2_PIX_FMT_RGB32:
  case V4L2_PIX_FMT_ARGB32:
    return Mapping{CaptureType::RGB32, Repack::from_xrgb32, 0};
  case V4L2_PIX_FMT_BGR24:
    return Mapping{CaptureType::RGB24, Repack::none, 1};
  case V4L2_PIX_FMT_RGB24:
    return Mapping{CaptureType::RGB24, Repack::swap_rgb24, 1};
  case V4L2_PIX_FMT_YUYV:
    return Mapping{CaptureType::YUY2, Repack::none, 2};
  case V4L2_PIX_FMT_MJPEG:
  case V4L2_PIX_FMT_JPEG:
    return Mapping{CaptureType::RGB32, Repack::decode_mjpg, 3};
  default:
    return std::nullopt;
  }
}

const char* choice_text(int rank) {
  switch (rank) {
  case 0:
    return "Choosing Capture RGB32";
  case 1:
    return "Choosing Capture RGB24";
  case 2:
    return "Choosing Capture YUY2";
  default:
    return "Choosing Capture MJPG, decoded to RGB32";
  }
}

// Counts a dropped frame; the first of each reason is logged, the rest are summed at shutdown.
struct DropCounter {
  // Borrowed, not copied, so it must outlive the counter; string literals are used below.
  const char* reason;
  std::uint64_t count = 0;
};

class VideoCaptureDevice {
public:
  // Checks only that the name is listed and throws ErrorException if it isn't; the node itself is
  // opened in open().
  explicit VideoCaptureDevice(std::string_view name) : name_(name), io_(v4l2::current_io()) {
    const auto names = v4l2::list_capture_nodes(*io_);
    if (std::find(names.begin(), names.end(), name_) == names.end()) {
      get_logger()->error("Capture Device {} Doesn't Exists", name_);
      throw ErrorException("Device Name not available");
    }
    get_logger()->info("Selecting Device {}", name_);
  }

  ~VideoCaptureDevice() {
    if (device_) {
      get_logger()->info("Capture Device Source Shutdown {}", name_);
    }
    callback_ = {};
    for (const DropCounter* c : {&short_, &damaged_, &undecodable_}) {
      if (c->count > 0) {
        get_logger()->warn("Capture Device {}: {} frames dropped ({})", name_, c->count, c->reason);
      }
    }
    device_.reset();
  }

  // Reports failure by returning false. If the format or the stream fails, device_ stays set,
  // which is why grab tests streaming() as well as the pointer.
  bool open() {
    try {
      device_ = std::make_unique<v4l2::V4l2Device>(io_, name_);
    } catch (const v4l2::V4l2Error& e) {
      get_logger()->error("Capture Device {} not activated: {}", name_, e.what());
      return false;
    }
    get_logger()->info("Capture Device Source Activated {}", name_);
    try {
      // The format comes before the stream: deliver relies on the sizes set here, and V4L2 drivers
      // refuse a format change once buffers are allocated.
      if (!set_format()) {
        return false;
      }
      device_->start_streaming(stream_buffers);
    } catch (const v4l2::V4l2Error& e) {
      get_logger()->error("Capture Device {} not opened: {}", name_, e.what());
      return false;
    }
    return true;
  }

  void grab() {
    if (!device_ || !device_->streaming()) {
      return;
    }
    const v4l2::DequeuedBuffer buffer = device_->dequeue(grab_timeout_ms);
    switch (buffer.status) {
    case v4l2::DequeueStatus::frame:
      break;
    case v4l2::DequeueStatus::timeout:
      // No frame within the wait is normal, so it isn't logged; the caller simply calls again.
      return;
    case v4l2::DequeueStatus::lost:
      lose(buffer.error);
      return;
    case v4l2::DequeueStatus::failed:
      get_logger()->warn("Capture Device {} read failed: {}", name_, std::strerror(buffer.error));
      return;
    }
    // Delivery comes before requeue because the callback may be reading the driver's buffer, which
    // can be overwritten as soon as it is queued again. Dropped frames are requeued too, or the
    // stream would run out of buffers.
    deliver(buffer);
    try {
      device_->requeue(buffer.index);
    } catch (const v4l2::V4l2Error& e) {
      // ENODEV means the camera is gone; other errors are logged and the device stays in use.
      if (e.code() == ENODEV) {
        lose(e.code());
      } else {
        get_logger()->warn("Capture Device {}: {}", name_, e.what());
      }
    }
  }

  bool lost() const { return lost_; }
  const CaptureFormat& format() const { return format_; }
  void set_callback(FrameCallback callback) { callback_ = std::move(callback); }

private:
  // Picks a format, has the driver set it and derives the row sizes that deliver and repack use.
  // Returns false if no format fits or the driver's answer is unusable.
  bool set_format() {
    const std::vector<v4l2::NativeType> types = device_->capture_types();
    // One capture queue per node.
    get_logger()->info("Stream Count {}", 1);
    get_logger()->info("Stream Index {} Media Types {}", 0, types.size());
    // This loop only reports sizes; the choice is made by the next one.
    for (const v4l2::NativeType& t : types) {
      std::cout << t.width << "," << t.height << "\n";
      if (t.width >= 1920 && t.height >= 1080) {
        get_logger()->info("Media Type Found");
        break;
      }
    }
    std::cout.flush();

    // Points into types, so types must stay alive and unchanged while chosen is used.
    const v4l2::NativeType* chosen = nullptr;
    std::optional<Mapping> chosen_map;
    for (const v4l2::NativeType& t : types) {
      const auto m = map_fourcc(t.fourcc);
      // The strict comparison keeps the first of equal rank: with YUYV, BGR24, RGB24 offered in
      // that order, ranks 2, 1, 1 choose BGR24. Size plays no part, so the driver's order decides
      // between sizes of one format.
      if (m && (!chosen_map || m->rank < chosen_map->rank)) {
        chosen = &t;
        chosen_map = m;
      }
    }
    if (!chosen) {
      std::string offered;
      for (const v4l2::NativeType& t : types) {
        offered += (offered.empty() ? "" : " ") + v4l2::fourcc_text(t.fourcc);
      }
      get_logger()->error("Capture Device {} offers no usable format ({})", name_,
                          offered.empty() ? std::string("none") : offered);
      return false;
    }
    get_logger()->info(choice_text(chosen_map->rank));

    // The driver may adjust what it is asked for. Another non-zero size is accepted and used from
    // here on, but another pixel format is refused because the repack mode would no longer match
    // the bytes.
    const v4l2::StreamFormat current = device_->set_capture_format(*chosen);
    if (current.fourcc != chosen->fourcc || current.width == 0 || current.height == 0) {
      get_logger()->error("Capture Device {} refused {} {}x{}", name_, v4l2::fourcc_text(chosen->fourcc), chosen->width,
                          chosen->height);
      return false;
    }
    repack_ = chosen_map->repack;
    format_.type = chosen_map->type;
    format_.size = {current.width, current.height};
    get_logger()->info("Width {} Height {}", current.width, current.height);

    // Bytes of pixels in one source row, without padding; a 1920 pixel row of X,R,G,B takes 7680.
    native_row_ = repack_ == Repack::swap_rgb24 || repack_ == Repack::none ? row_bytes(format_.type, current.width)
                                                                           : std::uint64_t{current.width} * 4;
    // Compressed data has no rows, so there is no source pitch; the decoder writes packed rows of
    // width * 4 bytes.
    if (repack_ == Repack::decode_mjpg) {
      decoder_ = std::make_unique<v4l2::MjpgDecoder>();
      native_pitch_ = 0;
      format_.stride = static_cast<std::int32_t>(current.width * 4);
    } else if (current.bytes_per_line == 0) {
      get_logger()->info("Cannot get Stride Length");
      // Without a stated row length the rows are taken as packed. The stride stays 0, but the
      // callback still receives the pitch used.
      native_pitch_ = native_row_;
      format_.stride = 0;
    } else if (current.bytes_per_line < native_row_) {
      get_logger()->error("Capture Device {} states {} bytes per row for rows of {}", name_, current.bytes_per_line,
                          native_row_);
      return false;
    } else {
      // A driver may pad its rows. With 8192 stated for 7680 bytes of 32-bit pixels, unconverted
      // frames keep the stride 8192, while repacked ones lose the padding.
      native_pitch_ = current.bytes_per_line;
      format_.stride = repack_ == Repack::none ? static_cast<std::int32_t>(current.bytes_per_line)
                                               : static_cast<std::int32_t>(row_bytes(format_.type, current.width));
    }
    get_logger()->info("Stride {}", format_.stride);
    return true;
  }

  bool drop(DropCounter& counter, const std::string& detail) {
    if (counter.count++ == 0) {
      get_logger()->warn("Capture Device {} frame dropped ({}): {} (repeats counted)", name_, counter.reason, detail);
    }
    return false;
  }

  // Logs the loss once and stops the stream. lost_ is never cleared, so is_running stays false
  // from then on.
  void lose(int code) {
    if (!lost_) {
      get_logger()->error("Capture Device {} Lost: {}", name_, std::strerror(code));
    }
    lost_ = true;
    device_->stop_streaming();
  }

  // Hands one frame to the callback or counts it as dropped. The pointer passed on is good only
  // during the call, since the driver's buffer is requeued and scratch_ is reused.
  void deliver(const v4l2::DequeuedBuffer& buffer) {
    if (buffer.error_flag) {
      drop(damaged_, "the driver marked the buffer damaged");
      return;
    }
    const utils::ImgSize size = format_.size;
    unsigned char* top = nullptr;
    std::int64_t pitch = 0;
    if (repack_ == Repack::decode_mjpg) {
      scratch_.resize(size.width * 4 * size.height);
      std::string error;
      if (!decoder_->decode({buffer.data, buffer.bytes_used}, static_cast<std::uint32_t>(size.width),
                            static_cast<std::uint32_t>(size.height), scratch_.data(), size.width * 4, error)) {
        drop(undecodable_, error);
        return;
      }
      top = scratch_.data();
      pitch = static_cast<std::int64_t>(size.width * 4);
    } else {
      // The last row needs only its pixels, not its padding.
      const std::uint64_t needed = native_pitch_ * (size.height - 1) + native_row_;
      // For 1080 rows of 7680 bytes at pitch 8192, needed is 8192 * 1079 + 7680 = 8846848. The
      // height can't be 0 here, as set_format refuses it, so height - 1 doesn't wrap.
      if (buffer.bytes_used < needed) {
        drop(short_, std::to_string(buffer.bytes_used) + " of " + std::to_string(needed) + " bytes");
        return;
      }
      if (repack_ == Repack::none) {
        top = const_cast<unsigned char*>(buffer.data);
        pitch = static_cast<std::int64_t>(native_pitch_);
      } else {
        repack(buffer.data, size);
        top = scratch_.data();
        pitch = static_cast<std::int64_t>(row_bytes(format_.type, size.width));
      }
    }
    // These differ only when the driver stated no row length and the stride was left at 0.
    if (pitch != format_.stride) {
      get_logger()->warn("Capture Type Stride != pitch");
    }
    if (callback_) {
      callback_(size, top, static_cast<std::uint64_t>(pitch));
    }
  }

  // Rewrites the frame into scratch_ row by row, because source and output rows can differ in
  // length.
  void repack(const std::uint8_t* src, const utils::ImgSize& size) {
    const std::uint64_t out_row = row_bytes(format_.type, size.width);
    scratch_.resize(out_row * size.height);
    for (std::uint64_t y = 0; y < size.height; ++y) {
      const std::uint8_t* s = src + y * native_pitch_;
      std::uint8_t* d = scratch_.data() + y * out_row;
      if (repack_ == Repack::swap_rgb24) {
        for (std::uint64_t x = 0; x < size.width; ++x, s += 3, d += 3) {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
        }
      } else {
        // The four bytes are reversed: 0,10,20,30 (X,R,G,B) becomes 30,20,10,0.
        for (std::uint64_t x = 0; x < size.width; ++x, s += 4, d += 4) {
          d[0] = s[3];
          d[1] = s[2];
          d[2] = s[1];
          d[3] = s[0];
        }
      }
    }
  }

  std::string name_;
  std::shared_ptr<v4l2::V4l2Io> io_;
  std::unique_ptr<v4l2::V4l2Device> device_;
  CaptureFormat format_{};
  FrameCallback callback_;
  Repack repack_ = Repack::none;
  std::uint64_t native_row_ = 0;
  std::uint64_t native_pitch_ = 0;
  std::unique_ptr<v4l2::MjpgDecoder> decoder_;
  std::vector<std::uint8_t> scratch_;
  bool lost_ = false;
  DropCounter short_{"short buffer"};
  DropCounter damaged_{"damaged buffer"};
  DropCounter undecodable_{"undecodable picture"};
};

class VideoCaptureW final : public IVideoCaptureDevice {
public:
  explicit VideoCaptureW(std::string_view name) : device_(name) {}

  // The requested size is ignored; get_format tells the size the driver settled on.
  bool open(const utils::ImgSize&) override { return device_.open(); }
  // Only lets grab through; the stream already runs since open.
  bool start() override {
    running_ = true;
    return true;
  }
  bool stop() override {
    // The driver keeps streaming, so start can resume without another open.
    running_ = false;
    return true;
  }
  bool is_running() override { return running_ && !device_.lost(); }
  void grab() override {
    if (is_running()) {
      device_.grab();
    }
  }
  CaptureFormat get_format() override { return device_.format(); }
  void set_callback(FrameCallback callback) override { device_.set_callback(std::move(callback)); }

private:
  VideoCaptureDevice device_;
  bool running_ = false;
};

} // namespace

// Prints when constructed, so the message appears even if the exception is caught silently.
ErrorException::ErrorException(const std::string& message) : std::runtime_error(message) {
  std::cout << message << std::endl;
}

std::shared_ptr<spdlog::logger> get_logger() { return capture::module_logger("hal"); }

// A failed listing is logged and returned as an empty list, so callers can't tell it from having
// no cameras.
std::vector<std::string> list_capture_devices() {
  try {
    return v4l2::list_capture_nodes(*v4l2::current_io());
  } catch (const std::exception& e) {
    get_logger()->error("Capture devices not listed: {}", e.what());
    return {};
  }
}

// Returns nullptr for an unknown name. The constructor lists the nodes again, so a camera
// unplugged in between raises ErrorException instead. The device returned is not yet open.
std::unique_ptr<IVideoCaptureDevice> create_capture_device(std::string_view name) {
  const auto names = list_capture_devices();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    get_logger()->info("Device Not Found {}", name);
    return nullptr;
  }
  get_logger()->debug("Device Found {}", name);
  return std::make_unique<VideoCaptureW>(name);
}

} // namespace ostrel::hal
