#pragma once
// "Camera Source": a capture device as a live source of RGBA frames.
// Description: "Linux Camera Device\n" followed by the device name; property "Name" holds the name too.

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <boost/circular_buffer.hpp>

#include "app/media_assets/creators/creator.h"
#include "capture/camera_capture_device.h"
#include "media/frame_pool.h"

namespace ostrel::kelvo {

class CamSourceCreator final : public ISourceCreator {
public:
  std::string get_name() const override { return "Camera Source"; }
  // By the "Name" property, then by the name in the description. A missing "Name" throws the keyed-lookup error.
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override;
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) override;
  // True when the text from its 21st character on begins with "/dev/"; a text shorter than 20 characters throws
  // std::out_of_range.
  bool owns(std::string_view config) override;
};

// The camera's one video stream: frames converted from the device's chosen format into pooled RGBA images, the
// newest five kept. The callback runs on the source's worker; read_frame on the player's thread.
// Lock: the ring's own semaphore.
class CaptureVStream final : public media::IVideoStream {
public:
  // `device` is opened and started; the capture type is read once from it.
  explicit CaptureVStream(std::shared_ptr<hal::IVideoCaptureDevice> device);
  int get_index() override { return 0; }
  media::StreamReadResult<media::VideoFrame> read_frame() override;
  std::optional<std::int64_t> frame_count() override { return std::nullopt; }
  utils::ImgSize frame_size() override { return device_->get_format().size; }
  std::optional<std::int64_t> duration() override { return std::nullopt; }
  std::optional<media::FrameRate> frame_rate() override { return std::nullopt; }

  // Frame times restart at zero.
  void restart_clock();
  // The device callback's work.
  void on_frame(const utils::ImgSize& size, const unsigned char* top_row, std::uint64_t pitch);
  // Frames dropped because their bytes could not be converted.
  std::uint64_t dropped() const { return dropped_; }

private:
  std::shared_ptr<hal::IVideoCaptureDevice> device_;
  hal::CaptureType type_;
  media::VideoLockBuffer ring_{5};
  std::atomic<std::int64_t> start_time_{0};
  media::VideoFramePool pool_;
  std::atomic<std::uint64_t> dropped_{0};
};

// A camera as a media source. The worker reads frames only while playing and sleeps otherwise, so a paused or
// stopped camera costs no processor time. Lock: `mutex_` guards the worker's wake-up (`status_`, `stop_`,
// `generation_`).
class CaptureDevice final : public media::IMediaSource {
public:
  // Takes an opened and started device.
  explicit CaptureDevice(std::shared_ptr<hal::IVideoCaptureDevice> device);
  ~CaptureDevice() override;
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return 0; }
  std::optional<media::VideoFrame> read_video_frame() override { return std::nullopt; }
  std::optional<media::AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return {media::live_source}; }
  // Stores the state unchecked and restarts frame times; true.
  bool set_state(const int& state) override;
  int get_state() override { return status_; }
  std::shared_ptr<media::IVideoStream> get_video_stream(unsigned) override { return stream_; }
  std::shared_ptr<media::IAudioStream> get_audio_stream(unsigned) override { return nullptr; }

  // Grabs done by the worker (tests and diagnostics).
  std::uint64_t grab_count() const { return grabs_; }

private:
  void work();

  std::shared_ptr<hal::IVideoCaptureDevice> device_;
  std::shared_ptr<CaptureVStream> stream_;
  std::atomic<int> status_{2};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::uint64_t generation_ = 0;
  std::atomic<std::uint64_t> grabs_{0};
  std::future<void> worker_;
};

// Opens the named device and makes its source; a failed result when the device is gone or does not open.
CreatorResult<MSourceType> open_camera_source(const std::string& device_name, std::string name);

} // namespace ostrel::kelvo
