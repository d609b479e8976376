#include "media/media_streamer.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "media/logger.h"

namespace ostrel::media {

class VideoSink_Impl : public IVideoSink {
public:
  VideoSink_Impl(unsigned index, SinkWriter* writer, FramesBuffer* buffer)
      : index_(index), writer_(writer), buffer_(buffer) {}
  bool is_playing() override { return writer_->clock().is_playing(); }
  bool is_paused() override { return writer_->clock().is_paused(); }
  bool is_stopped() override { return writer_->clock().is_stopped(); }
  void set_flip_vertical(bool flip) override { writer_->set_flip(flip); }
  // A picture that says when the scene it shows was taken is stamped with that moment, so that it lines up with
  // the sound of that moment however long drawing and reading it back took; one taken before the run began
  // belongs to no run.
  void push_frame(VideoFrame frame) override {
    if (!clock.is_playing()) {
      return;
    }
    const std::int64_t now = clock.now();
    if (frame.meta.shown_at != 0) {
      const std::int64_t shown = clock.at(frame.meta.shown_at);
      if (shown < 0) {
        return;
      }
      frame.meta.time_stamp = std::min(shown, now);
    } else {
      frame.meta.time_stamp = now;
    }
    buffer_->push_video_frame(std::move(frame), index_);
  }
  MediaClock clock;

private:
  unsigned index_;
  SinkWriter* writer_;
  FramesBuffer* buffer_;
};

// Lock: `mutex_` guards the input pointer and the stamp continuation.
class AudioSink_Impl : public IAudioSink {
public:
  AudioSink_Impl(unsigned index, SinkWriter* writer, FramesBuffer* buffer)
      : index_(index), writer_(writer), buffer_(buffer) {}
  bool is_playing() override { return writer_->clock().is_playing(); }
  bool is_paused() override { return writer_->clock().is_paused(); }
  bool is_stopped() override { return writer_->clock().is_stopped(); }
  void push_frame(const AudioFrame& frame) override {
    if (auto in = get_buffer()) {
      AudioFrame copy;
      copy.meta = frame.meta;
      copy.payload = frame.payload.cloned();
      in->push(std::move(copy));
    }
  }
  void set_buffer(const std::shared_ptr<AudioLockBuffer>& buffer) override {
    std::lock_guard lock(mutex_);
    input_ = buffer;
  }
  std::shared_ptr<AudioLockBuffer> get_buffer() override {
    std::lock_guard lock(mutex_);
    return input_;
  }
  // Stamps continue from the end of the last stamped frame, so consecutive pumps neither overlap nor leave gaps
  // while audio keeps coming. A pump's frames arrived by now, so they end near the clock: when that puts them
  // more than `gap_us` after the end of the last ones (input that paused, a stalled process), they restart
  // there, and the writer hears the gap; frames that would end before the clock's start came before the run.
  // They restart as well when they arrive more than `gap_us` before the stamps run: the path before the streamer
  // got quicker again (a stall whose queues have drained), and continuing would keep the sound as late as it was
  // at its slowest for the rest of the run.
  void update() override {
    std::shared_ptr<AudioLockBuffer> in = get_buffer();
    if (!in) {
      return;
    }
    const bool playing = clock.is_playing();
    std::vector<AudioFrame> frames;
    {
      auto locked = in->lock();
      while (!locked->empty()) {
        frames.push_back(std::move(locked->front()));
        locked->pop_front();
      }
    }
    if (!playing) {
      return;
    }
    std::erase_if(frames, [](const AudioFrame& f) { return !f.payload; });
    std::int64_t length = 0;
    for (const AudioFrame& f : frames) {
      length += audio_duration_us(*f.payload);
    }
    std::lock_guard lock(mutex_);
    const std::int64_t arrived = clock.now() - length;
    std::int64_t t = next_stamp_;
    if (!stamped_ || arrived > next_stamp_ + gap_us || arrived < next_stamp_ - gap_us) {
      t = arrived;
    }
    for (AudioFrame& frame : frames) {
      const std::int64_t duration = audio_duration_us(*frame.payload);
      if (t + duration <= 0) {
        t += duration;
        continue;
      }
      frame.meta.time_stamp = std::max<std::int64_t>(t, 0);
      t += duration;
      next_stamp_ = t;
      stamped_ = true;
      buffer_->push_audio_frame(std::move(frame), index_);
    }
  }
  void reset_stamps() {
    std::lock_guard lock(mutex_);
    next_stamp_ = 0;
    stamped_ = false;
  }
  MediaClock clock;
  std::atomic<int> flag{1};

private:
  unsigned index_;
  SinkWriter* writer_;
  FramesBuffer* buffer_;
  std::mutex mutex_;
  std::shared_ptr<AudioLockBuffer> input_;
  std::int64_t next_stamp_ = 0;
  bool stamped_ = false;
  // Arrivals up to this much later or earlier than the stamps run are scheduling jitter, not a gap in the sound
  // or a change of the path's delay.
  static constexpr std::int64_t gap_us = 40'000;
};

SinkWriter::SinkWriter(FramesBuffer* input, TaskScheduler* scheduler) : input_(input), queue_(scheduler, 15) {}

SinkWriter::~SinkWriter() {
  enabled_ = false;
  clock_.stop();
  queue_.wait_idle();
  if (sink_) {
    TaskScheduler::run_guarded([this] { sink_->set_state(1); });
  }
  sink_.reset();
}

void SinkWriter::play() {
  if (clock_.is_stopped()) {
    // A new run counts and reports its own drops.
    input_->reset_drop_counts();
    drops_logged_ = false;
    if (sink_) {
      sink_->set_state(0);
    }
  }
  clock_.play();
}

void SinkWriter::stop() {
  const bool running = !clock_.is_stopped();
  clock_.stop();
  queue_.wait_idle();
  // Once per run: a stop of a stopped streamer has nothing to report.
  const std::uint64_t video = input_->dropped_video_frames();
  const std::uint64_t audio = input_->dropped_audio_frames();
  if (running && (video > 0 || audio > 0)) {
    get_logger()->warn("Streamer stopped: {} video and {} audio frames were dropped", video, audio);
  }
  if (sink_) {
    sink_->set_state(1);
  }
}

void SinkWriter::update() {
  if (sink_ && clock_.is_playing() && enabled_ && queue_.pending() < 2) {
    queue_.post([this] { write(); });
  }
}

void SinkWriter::write() {
  if (!sink_) {
    return;
  }
  bool more = true;
  while (more) {
    more = false;
    // Sound first, all of it: it is cheap, and a picture that takes long to encode must not hold it back.
    for (unsigned j = 0; static_cast<int>(j) < sink_->audio_stream_count(); ++j) {
      while (auto frame = input_->pop_audio_frame(j)) {
        if (!written(sink_->get_audio_stream(j), *frame)) {
          return;
        }
      }
    }
    for (unsigned i = 0; static_cast<int>(i) < sink_->video_stream_count(); ++i) {
      const std::size_t waiting = input_->video_frame_count(i);
      const std::size_t n = std::min<std::size_t>(waiting, 2);
      more = more || waiting > n;
      for (std::size_t k = 0; k < n; ++k) {
        auto frame = input_->pop_video_frame(i);
        if (!frame) {
          break;
        }
        if (flip_ && frame->payload && frame->payload.clone) {
          ResourcePtr<utils::Image> flipped = frame->payload.cloned();
          utils::Image::copy_flipped_to(*frame->payload, *flipped);
          frame->payload = std::move(flipped);
        }
        if (!written(sink_->get_video_stream(i), *frame)) {
          return;
        }
      }
    }
  }
  report_drops();
}

template <typename Stream, typename Frame>
bool SinkWriter::written(const std::shared_ptr<Stream>& stream, const Frame& frame) {
  if (!stream) {
    return true;
  }
  try {
    stream->write_frame(frame);
  } catch (const std::invalid_argument&) {
    throw; // a frame the stream cannot take; the next one may do
  } catch (const std::exception& e) {
    fail(e.what());
    return false;
  }
  return true;
}

void SinkWriter::report_drops() {
  if (drops_logged_) {
    return;
  }
  const std::uint64_t video = input_->dropped_video_frames();
  const std::uint64_t audio = input_->dropped_audio_frames();
  if (video > 0 || audio > 0) {
    drops_logged_ = true;
    get_logger()->warn("Streamer falls behind: {} video and {} audio frames dropped so far (counted, logged once)",
                       video, audio);
  }
}

// A sink that no longer takes frames (its server went away, its disk is full) is switched off here, on the write
// step, so that it is logged once instead of for every later frame; the streamer's next pass, which runs while
// the clock still plays, stops the rest and tells the handler.
void SinkWriter::fail(const std::string& why) {
  get_logger()->error("Media Sink Failed: {}", why);
  TaskScheduler::run_guarded([this] { sink_->set_state(1); });
  std::lock_guard lock(failure_mutex_);
  failure_ = why;
}

std::optional<std::string> SinkWriter::take_failure() {
  std::lock_guard lock(failure_mutex_);
  return std::exchange(failure_, std::nullopt);
}

MediaStreamerImpl::MediaStreamerImpl(const std::shared_ptr<IMediaSink>& sink, TaskScheduler* scheduler)
    : buffer_(max_video_frames, max_audio_frames), scheduler_(scheduler), writer_(&buffer_, scheduler),
      queue_(scheduler, 4) {
  // A slow sink is absorbed up to these lengths of media time (pictures also up to their frame bound); beyond
  // them the oldest frames go (counted).
  buffer_.set_spans(500'000, 3'000'000);
  set_media_sink(sink);
}

MediaStreamerImpl::~MediaStreamerImpl() {
  if (!is_stopped()) {
    TaskScheduler::run_guarded([this] { stop(); });
  }
  queue_.wait_idle();
  writer_.clock().stop();
  writer_.queue().wait_idle();
}

void MediaStreamerImpl::set_media_sink(const std::shared_ptr<IMediaSink>& sink) {
  queue_.wait_idle();
  writer_.queue().wait_idle();
  video_sinks_.clear();
  audio_sinks_.clear();
  writer_.set_sink(sink);
  for (unsigned i = 0; static_cast<int>(i) < sink->video_stream_count(); ++i) {
    video_sinks_.push_back(std::make_unique<VideoSink_Impl>(i, &writer_, &buffer_));
  }
  get_logger()->debug("Media Sink VStreams {}", video_sinks_.size());
  for (unsigned i = 0; static_cast<int>(i) < sink->audio_stream_count(); ++i) {
    audio_sinks_.push_back(std::make_unique<AudioSink_Impl>(i, &writer_, &buffer_));
  }
  get_logger()->debug("Media Sink AStreams {}", audio_sinks_.size());
}

void MediaStreamerImpl::pump() {
  for (auto& a : audio_sinks_) {
    if (a->flag != 0) {
      a->update();
    }
  }
}

void MediaStreamerImpl::update() {
  if (auto why = writer_.take_failure()) {
    stop();
    std::lock_guard lock(handler_mutex_);
    if (failure_handler_) {
      failure_handler_(*why);
    }
    return;
  }
  if (queue_.pending() < 2) {
    queue_.post([this] { pump(); });
  }
  if (writer_.sink() && writer_.sink()->get_state() == 0) {
    writer_.update();
  }
}

void MediaStreamerImpl::set_failure_handler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(handler_mutex_);
  failure_handler_ = std::move(handler);
}

int MediaStreamerImpl::audio_sink_count() { return static_cast<int>(audio_sinks_.size()); }

IVideoSink* MediaStreamerImpl::get_video_sink() {
  check_index(0, video_sinks_.size());
  return video_sinks_[0].get();
}

IAudioSink* MediaStreamerImpl::get_audio_sink(unsigned index) {
  check_index(index, audio_sinks_.size());
  return audio_sinks_[index].get();
}

int MediaStreamerImpl::video_sink_count() { return static_cast<int>(video_sinks_.size()); }

VideoInfo MediaStreamerImpl::video_info(unsigned index) {
  return writer_.sink()->get_video_stream(index)->video_info();
}

AudioInfo MediaStreamerImpl::audio_info(unsigned index) {
  return writer_.sink()->get_audio_stream(index)->audio_info();
}

bool MediaStreamerImpl::set_audio_sink_flag(unsigned index, int value) {
  check_index(index, audio_sinks_.size());
  audio_sinks_[index]->flag = static_cast<std::uint8_t>(value);
  return true;
}

int MediaStreamerImpl::audio_sink_flag(unsigned index) {
  check_index(index, audio_sinks_.size());
  return audio_sinks_[index]->flag;
}

void MediaStreamerImpl::play() {
  std::lock_guard lock(control_);
  writer_.play();
  for (auto& v : video_sinks_) {
    v->clock.play();
  }
  for (auto& a : audio_sinks_) {
    a->clock.play();
  }
  scheduler_->wake_timed_tasks();
}

void MediaStreamerImpl::pause() {
  std::lock_guard lock(control_);
  writer_.clock().pause();
  for (auto& v : video_sinks_) {
    v->clock.pause();
  }
  for (auto& a : audio_sinks_) {
    a->clock.pause();
  }
  scheduler_->wake_timed_tasks();
}

void MediaStreamerImpl::stop() {
  std::lock_guard lock(control_);
  writer_.stop();
  for (auto& v : video_sinks_) {
    v->clock.stop();
  }
  for (auto& a : audio_sinks_) {
    a->clock.stop();
  }
  // Frames of this run must not open the next one with stamps of the old clock.
  queue_.wait_idle();
  buffer_.clear();
  for (auto& a : audio_sinks_) {
    a->reset_stamps();
  }
}

} // namespace ostrel::media
