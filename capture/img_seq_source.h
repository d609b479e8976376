#pragma once
// A recorded presentation as a live media source: one video stream that
// returns the next image of the current group on every read and then holds
// the last one; the Right key or any mouse input moves to the next group.
//
// Thread rules: read_frame runs on a media-player thread, input on the
// editor's, set_state on the player's control calls. VStream's mutex guards
// its holder pointer and start time; each call works on the holder it took,
// whose own mutex serialises get_frame and next.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "capture/img_seq_sequence_source.h"
#include "media/frame_pool.h"
#include "frames/media_interfaces.h"

namespace ostrel::img_seq {

// The open sequence: the group being played and the image the next read returns.
class FrameDisposer {
public:
  // Opens the file and takes the first image of the first group; the reader's errors propagate.
  explicit FrameDisposer(const std::filesystem::path& path);

  // The current stamp and a copy of the current image; then advances within the group.
  std::pair<std::uint64_t, utils::Image> get_frame();
  // Moves to the next group (the current image stays until the next read).
  void next();
  utils::ImgSize current_size();

private:
  std::filesystem::path path_;
  std::mutex mutex_; // guards everything below
  std::shared_ptr<ISequenceSource> sequence_;
  std::shared_ptr<ISequenceSource::IBuffer> group_;
  std::uint64_t stamp_ = 0;
  utils::Image image_;
};

class VStream final : public media::IVideoStream, public m_inter::Iinput {
public:
  using Factory = std::function<std::shared_ptr<FrameDisposer>()>;
  explicit VStream(Factory factory);
  ~VStream() override;

  int get_index() override { return 0; }
  media::StreamReadResult<media::VideoFrame> read_frame() override;
  std::optional<std::int64_t> frame_count() override { return std::nullopt; }
  // The current image's size; 10 x 10 while nothing is open.
  utils::ImgSize frame_size() override;
  std::optional<std::int64_t> duration() override { return std::nullopt; }
  std::optional<media::FrameRate> frame_rate() override { return std::nullopt; }

  // Any mouse input advances to the next group while open.
  bool mouse_input(int action, int x, int y, int button) override;
  // The Right key advances to the next group while open.
  bool key_input(int key) override;
  void set_response_time(std::chrono::milliseconds) override {}
  std::chrono::milliseconds get_response_time() override { return std::chrono::milliseconds(10); }

  // Reopens the file from its first group and restarts the clock.
  void play();
  void stop();

private:
  bool advance();
  std::shared_ptr<FrameDisposer> holder();

  Factory factory_;
  std::mutex mutex_; // guards holder_ and start_
  std::shared_ptr<FrameDisposer> holder_;
  std::chrono::steady_clock::time_point start_;
  media::VideoFramePool pool_;
};

class MSource final : public m_inter::IMediaSource {
public:
  explicit MSource(const std::filesystem::path& path);

  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return 0; }
  std::optional<media::VideoFrame> read_video_frame() override;
  std::optional<media::AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return {media::live_source}; }
  // 0 play (reopens the file; its errors propagate and leave the state), 1 pause, 2 stop.
  bool set_state(const int& state) override;
  int get_state() override;
  std::shared_ptr<media::IVideoStream> get_video_stream(unsigned index) override;
  std::shared_ptr<media::IAudioStream> get_audio_stream(unsigned) override { return nullptr; }
  std::optional<m_inter::Iinput*> input_handler() override { return stream_.get(); }

private:
  std::shared_ptr<VStream> stream_;
  std::mutex mutex_; // guards status_
  int status_ = 2;
};

} // namespace ostrel::img_seq
