#pragma once
// The virtual-camera sink: a media sink with one video stream that, while
// switched on, owns one virtual webcam of the sink's size and sends it every
// pushed RGBA frame as top-down 24-bit BGR.
//
// Thread rules: set_state comes from the streamer's control calls, pushes
// from its workers; the stream's mutex guards the camera, so a push never
// sends to a camera being deleted.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "frames/media_interfaces.h"

namespace ostrel::vcam {

// One virtual webcam; deleted with the object.
class SoftCamera {
public:
  // Throws std::runtime_error with the device layer's reason when no camera can be made.
  explicit SoftCamera(const utils::ImgSize& size);
  ~SoftCamera();
  SoftCamera(const SoftCamera&) = delete;
  SoftCamera& operator=(const SoftCamera&) = delete;

  // Sends width × height × 3 bytes of top-down B, G, R; false when the device refused them.
  bool send(const std::uint8_t* bgr);
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }

private:
  std::uint64_t width_;
  std::uint64_t height_;
  void* handle_;
};

// The 24-bit BGR frame of an RGBA image: rows top-down without padding, alpha dropped.
// Throws std::invalid_argument when the image's bytes are fewer than its layout states.
std::vector<std::uint8_t> rgba_to_bgr(const utils::Image& image);

class VCamVideoSink final : public media::IVideoSinkStream {
public:
  explicit VCamVideoSink(const utils::ImgSize& size);
  ~VCamVideoSink() override;

  int get_index() override { return 0; }
  // False while off, and for frames the camera cannot take (counted).
  bool write_frame(const media::VideoFrame& frame) override;
  // The conversion already copies the picture before returning.
  bool write_copy(const media::VideoFrame& frame) override { return write_frame(frame); }
  media::VideoInfo video_info() override;

  // Makes the camera when none exists; false, staying off, when none can be made.
  bool switch_on();
  void switch_off();
  bool is_on();

private:
  bool drop(std::uint64_t& counter, const std::string& why);

  utils::ImgSize size_;
  std::mutex mutex_; // guards camera_ and the counters
  std::unique_ptr<SoftCamera> camera_;
  std::uint64_t sent_ = 0;
  std::uint64_t wrong_size_ = 0;
  std::uint64_t bad_image_ = 0;
  std::uint64_t refused_ = 0;
};

class VCamSink final : public media::IMediaSink {
public:
  explicit VCamSink(const utils::ImgSize& size);

  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return 0; }
  // Index 0 only; else std::invalid_argument "One Video Stream only in VCam".
  std::shared_ptr<media::IVideoSinkStream> get_video_stream(unsigned index) override;
  // Always std::invalid_argument "No Audio Sink for VCam".
  std::shared_ptr<media::IAudioSinkStream> get_audio_stream(unsigned index) override;
  std::vector<int> get_sink_types() override { return {0}; }
  // 0 switches the camera on (false, state unchanged, when it cannot be made); any other value off.
  bool set_state(const int& state) override;
  int get_state() override;

private:
  std::shared_ptr<VCamVideoSink> stream_;
  std::mutex mutex_; // guards state_
  int state_ = 1;
};

// The "vcam" logger (a colour console logger when none is registered).
std::shared_ptr<spdlog::logger> get_logger();

} // namespace ostrel::vcam
