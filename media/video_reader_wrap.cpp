/*
 * Turns one on-demand file reader into a source with separately held video and audio streams. The
 * source owns the reader, while each stream wrap borrows a raw pointer to it and passes reads
 * through only while its `active` flag is set. set_state flips those flags, and a stop also swaps
 * in a newly built reader and repoints every wrap. A source starts in state 2, so reads yield no
 * frames until set_state(0) is called.
 */
#include "media/video_reader_wrap.h"

#include <string>

#include "media/logger.h"

namespace ostrel::media {

// Per-stream views; every operation takes the wrap's mutex.
class VideoStreamWrap : public IVideoStream {
public:
  // `reader_` is borrowed from the source and becomes null when the source is destroyed, so each
  // query tests it first.
  explicit VideoStreamWrap(VideoReader* reader) : reader_(reader) {}
  int get_index() override { return 0; }
  // Status 0 carries a frame, 1 means the reader returned none, and 2 means the stream is not
  // active.
  StreamReadResult<VideoFrame> read_frame() override {
    std::lock_guard lock(mutex);
    if (!active) {
      return {2, std::nullopt};
    }
    // No null test is needed: the destructor clears `active` together with `reader_`, and only the
    // living source sets it again.
    auto frame = reader_->read_video_frame();
    return frame ? StreamReadResult<VideoFrame>{0, std::move(frame)} : StreamReadResult<VideoFrame>{1, std::nullopt};
  }
  std::optional<std::int64_t> frame_count() override {
    std::lock_guard lock(mutex);
    return reader_ ? reader_->video_frame_count() : std::nullopt;
  }
  utils::ImgSize frame_size() override {
    std::lock_guard lock(mutex);
    return reader_ ? reader_->video_size() : utils::ImgSize{};
  }
  std::optional<std::int64_t> duration() override {
    std::lock_guard lock(mutex);
    return reader_ ? reader_->video_duration() : std::nullopt;
  }
  std::optional<FrameRate> frame_rate() override {
    std::lock_guard lock(mutex);
    return reader_ ? reader_->video_frame_rate() : std::nullopt;
  }

  // Public because the source locks it from outside to change `active` and `reader_` as one step.
  std::mutex mutex;
  bool active = false;
  VideoReader* reader_;
};

class AudioStreamWrap : public IAudioStream {
public:
  AudioStreamWrap(int index, VideoReader* reader) : index_(index), reader_(reader) {}
  int get_index() override { return index_; }
  StreamReadResult<AudioFrame> read_frame() override {
    std::lock_guard lock(mutex);
    if (!active) {
      return {2, std::nullopt};
    }
    auto frame = reader_->read_audio_frame(static_cast<unsigned>(index_));
    return frame ? StreamReadResult<AudioFrame>{0, std::move(frame)} : StreamReadResult<AudioFrame>{1, std::nullopt};
  }
  AudioDescription audio_format() override {
    std::lock_guard lock(mutex);
    // A wrap that has lost its source throws here, whereas frame_samples and sample_rate return 0.
    if (!reader_) {
      throw std::invalid_argument("Audio Stream Index out of bounds");
    }
    return reader_->audio_format(static_cast<unsigned>(index_));
  }
  std::int64_t frame_samples() override {
    std::lock_guard lock(mutex);
    return reader_ ? reader_->audio_frame_size(static_cast<unsigned>(index_)) : 0;
  }
  std::uint64_t sample_rate() override {
    std::lock_guard lock(mutex);
    return reader_ ? reader_->audio_sample_rate(static_cast<unsigned>(index_)) : 0;
  }

  std::mutex mutex;
  bool active = false;
  int index_;
  VideoReader* reader_;
};

std::unique_ptr<IMediaSource> create_media_source_from_file(std::string_view path, const utils::pixel::Format& format) {
  // The lambda owns a copy of the path, since it runs again on each rewind, when the caller's
  // string_view may no longer be valid.
  std::string file(path);
  utils::pixel::Format requested = format;
  return std::make_unique<VideoReaderWrap>(
      [file, requested](const std::shared_ptr<VideoFramePool>& video, const std::shared_ptr<AudioFramePool>& audio) {
        return std::make_unique<VideoReader>(video, audio, file, requested);
      });
}

// The initializers rely on the member order in the class: both pools and the factory must exist
// before `reader_` is built from them. If the factory throws, so does the constructor.
VideoReaderWrap::VideoReaderWrap(Factory factory)
    : video_pool_(std::make_shared<VideoFramePool>()), audio_pool_(std::make_shared<AudioFramePool>()),
      factory_(std::move(factory)), reader_(factory_(video_pool_, audio_pool_)) {
  video_.push_back(std::make_shared<VideoStreamWrap>(reader_.get()));
  for (std::uint64_t i = 0; i < reader_->audio_stream_count(); ++i) {
    audio_.push_back(std::make_shared<AudioStreamWrap>(static_cast<int>(i), reader_.get()));
  }
}

// The wraps handed out may outlive the source; they must not read any more, so they lose their reader first.
VideoReaderWrap::~VideoReaderWrap() {
  std::lock_guard lock(mutex_);
  for (auto& v : video_) {
    std::lock_guard l(v->mutex);
    v->active = false;
    v->reader_ = nullptr;
  }
  for (auto& a : audio_) {
    std::lock_guard l(a->mutex);
    a->active = false;
    a->reader_ = nullptr;
  }
}

// The counts are fixed at construction; a rebuilt reader does not add or remove wraps.
int VideoReaderWrap::video_stream_count() { return static_cast<int>(video_.size()); }
int VideoReaderWrap::audio_stream_count() { return static_cast<int>(audio_.size()); }

std::optional<VideoFrame> VideoReaderWrap::read_video_frame() {
  auto result = video_[0]->read_frame();
  // Stopped, paused and ended all come out as an empty result here; the stream's own read_frame
  // tells them apart.
  return result.status == 0 ? std::move(result.frame) : std::nullopt;
}

std::optional<AudioFrame> VideoReaderWrap::read_audio_frame() {
  // A file may have no audio, so the index is checked before the vector is accessed.
  check_index(0, audio_.size());
  auto result = audio_[0]->read_frame();
  return result.status == 0 ? std::move(result.frame) : std::nullopt;
}

bool VideoReaderWrap::set_state(const int& state) {
  std::lock_guard lock(mutex_);
  // Repeating the current state does nothing, so a second stop in a row builds no new reader.
  if (state == state_) {
    get_logger()->debug("Source State Same");
    return true;
  }
  // 0 lets reads through and 1 holds them. The reader is not touched, so going 0, 1, 0 resumes at
  // the next unread frame.
  if (state == 0 || state == 1) {
    for (auto& v : video_) {
      std::lock_guard l(v->mutex);
      v->active = state == 0;
    }
    for (auto& a : audio_) {
      std::lock_guard l(a->mutex);
      a->active = state == 0;
    }
    state_ = state;
    return true;
  }
  // Any other value, such as 5, is accepted but changes nothing, and get_state keeps reporting the
  // former state.
  if (state != 2) {
    return true;
  }
  // Build the new reader before anything points away from the old one: if the file is gone, the old reader stays
  // valid and the source is stopped without rewinding.
  std::unique_ptr<VideoReader> fresh;
  // Kept rather than thrown at once, so that the streams are still deactivated and the state set
  // before the caller sees the error.
  std::exception_ptr failure;
  try {
    fresh = factory_(video_pool_, audio_pool_);
  } catch (...) {
    failure = std::current_exception();
  }
  // Holding every wrap's lock together means no read is inside the old reader while it is
  // replaced.
  std::vector<std::unique_lock<std::mutex>> locks;
  for (auto& v : video_) {
    locks.emplace_back(v->mutex);
  }
  for (auto& a : audio_) {
    locks.emplace_back(a->mutex);
  }
  if (fresh) {
    for (auto& v : video_) {
      v->reader_ = fresh.get();
    }
    for (auto& a : audio_) {
      // A rebuilt reader finding fewer audio streams leaves the extra wraps without a reader index to read.
      a->reader_ = fresh.get();
    }
    // This destroys the old reader, so it must come after all wraps point to the new one.
    reader_ = std::move(fresh);
    get_logger()->debug("Reader Reset");
  }
  for (auto& v : video_) {
    v->active = false;
  }
  for (auto& a : audio_) {
    a->active = false;
  }
  state_ = 2;
  locks.clear();
  if (failure) {
    std::rethrow_exception(failure);
  }
  return true;
}

int VideoReaderWrap::get_state() {
  std::lock_guard lock(mutex_);
  return state_;
}

std::shared_ptr<IVideoStream> VideoReaderWrap::get_video_stream(unsigned index) {
  check_index(index, video_.size());
  return video_[index];
}

std::shared_ptr<IAudioStream> VideoReaderWrap::get_audio_stream(unsigned index) {
  check_index(index, audio_.size());
  return audio_[index];
}

} // namespace ostrel::media
