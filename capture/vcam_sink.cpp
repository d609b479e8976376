/*
 * Feeds pushed frames to a virtual webcam that exists only while the sink is on. Setting state 0
 * makes the camera at the sink's fixed size; write_frame then checks, converts and sends each
 * frame under the stream's mutex, counting those it has to drop. Any other state deletes the
 * camera, logs the counts if frames were lost and zeroes them for the next run.
 */
#include "capture/vcam_sink.h"

#include <limits>
#include <stdexcept>

#include "capture/capture_module_logger.h"
#include "platform/vcam/sc_camera.h"

namespace ostrel::vcam {
namespace sc = platform::vcam;

namespace {
// Also stated by video_info as 60 over 1; change both together.
constexpr float camera_rate = 60.0f;
} // namespace

std::shared_ptr<spdlog::logger> get_logger() { return capture::module_logger("vcam"); }

SoftCamera::SoftCamera(const utils::ImgSize& size) : width_(size.width), height_(size.height) {
  // The camera call takes int sides, so a larger value would not survive the cast.
  constexpr auto max_side = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  if (size.width == 0 || size.height == 0 || size.width > max_side || size.height > max_side) {
    throw std::runtime_error("virtual camera size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                             " is not valid");
  }
  handle_ = sc::scCreateCamera(static_cast<int>(size.width), static_cast<int>(size.height), camera_rate);
  // When a constructor throws, the destructor does not run, so the null handle is never passed to
  // the delete call.
  if (!handle_) {
    throw std::runtime_error(sc::scLastError());
  }
}

SoftCamera::~SoftCamera() { sc::scDeleteCamera(handle_); }

bool SoftCamera::send(const std::uint8_t* bgr) { return sc::scSendFrame(handle_, bgr); }

std::vector<std::uint8_t> rgba_to_bgr(const utils::Image& image) {
  const std::uint64_t w = image.meta.size.width;
  const std::uint64_t h = image.meta.size.height;
  const std::uint64_t step = image.meta.step;
  // The last row needs its pixels only.
  if (h > 0 && (step < w * 4 || image.data.size() < step * (h - 1) + w * 4)) {
    throw std::invalid_argument("Image buffer smaller than its layout");
  }
  std::vector<std::uint8_t> out(w * h * 3);
  for (std::uint64_t y = 0; y < h; ++y) {
    const unsigned char* s = image.data.data() + y * step;
    std::uint8_t* d = out.data() + y * w * 3;
    for (std::uint64_t x = 0; x < w; ++x, s += 4, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return out;
}

VCamVideoSink::VCamVideoSink(const utils::ImgSize& size) : size_(size) {}

VCamVideoSink::~VCamVideoSink() { switch_off(); }

bool VCamVideoSink::switch_on() {
  std::lock_guard lock(mutex_);
  if (camera_) {
    return true;
  }
  try {
    camera_ = std::make_unique<SoftCamera>(size_);
  } catch (const std::exception& e) {
    get_logger()->error("VCam {}x{} not switched on: {}", size_.width, size_.height, e.what());
    return false;
  }
  return true;
}

void VCamVideoSink::switch_off() {
  std::lock_guard lock(mutex_);
  // Already off: the counters are zero here, since they grow only while a camera exists.
  if (!camera_) {
    return;
  }
  camera_.reset();
  if (wrong_size_ + bad_image_ + refused_ > 0) {
    get_logger()->warn("VCam frames: {} sent, {} of another size, {} malformed, {} refused", sent_, wrong_size_,
                       bad_image_, refused_);
  }
  sent_ = wrong_size_ = bad_image_ = refused_ = 0;
}

bool VCamVideoSink::is_on() {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(camera_);
}

bool VCamVideoSink::drop(std::uint64_t& counter, const std::string& why) {
  // The old count is tested, so the first drop of each kind in a run is logged and later ones are
  // only counted. The false is what write_frame returns.
  if (counter++ == 0) {
    get_logger()->warn("VCam frame dropped: {} (repeats counted)", why);
  }
  return false;
}

bool VCamVideoSink::write_frame(const media::VideoFrame& frame) {
  // Held through conversion and sending, so switch_off waits for the frame in progress.
  std::lock_guard lock(mutex_);
  if (!camera_) {
    return false;
  }
  if (!frame.payload) {
    return drop(bad_image_, "frame without picture");
  }
  const utils::Image& image = *frame.payload;
  // The camera reads exactly its own size from the buffer.
  if (image.meta.size != size_) {
    return drop(wrong_size_, std::to_string(image.meta.size.width) + "x" + std::to_string(image.meta.size.height) +
                                 " for a camera of " + std::to_string(size_.width) + "x" +
                                 std::to_string(size_.height));
  }
  std::vector<std::uint8_t> bgr;
  try {
    bgr = rgba_to_bgr(image);
  } catch (const std::invalid_argument& e) {
    return drop(bad_image_, e.what());
  }
  if (!camera_->send(bgr.data())) {
    return drop(refused_, sc::scLastError());
  }
  ++sent_;
  return true;
}

media::VideoInfo VCamVideoSink::video_info() {
  media::VideoInfo info;
  info.bit_rate = static_cast<std::uint32_t>(size_.width * size_.height * 3);
  info.reserved = 0;
  info.frame_rate_den = 1;
  info.frame_rate_num = 60;
  info.size = size_;
  info.format = utils::pixel::rgb8;
  return info;
}

VCamSink::VCamSink(const utils::ImgSize& size) : stream_(std::make_shared<VCamVideoSink>(size)) {}

std::shared_ptr<media::IVideoSinkStream> VCamSink::get_video_stream(unsigned index) {
  if (index != 0) {
    throw std::invalid_argument("One Video Stream only in VCam");
  }
  return stream_;
}

std::shared_ptr<media::IAudioSinkStream> VCamSink::get_audio_stream(unsigned) {
  throw std::invalid_argument("No Audio Sink for VCam");
}

// Takes the sink's mutex before the stream's; no stream method takes them the other way round. A
// failed switch-on keeps the old state, and a repeated 0 keeps the camera and its counters.
bool VCamSink::set_state(const int& state) {
  std::lock_guard lock(mutex_);
  if (state == 0) {
    if (!stream_->switch_on()) {
      return false;
    }
  } else {
    stream_->switch_off();
  }
  state_ = state;
  return true;
}

int VCamSink::get_state() {
  std::lock_guard lock(mutex_);
  return state_;
}

} // namespace ostrel::vcam
