/*
 * Pulls frames from a source just far enough to stay level with a clock, and passes them to the
 * output buffer. An update posts a step carrying the current time; the step reads a stream until a
 * frame's stamp reaches that time, and the remembered stamp lets later steps skip the stream until
 * the clock has passed it. Audio goes through a per-stream converter unless it already has the
 * common format. Changing or stopping the source first waits for the queue, since the steps use
 * the same positions, end flags and converters without a lock.
 */
#include "media/source_fetcher.h"

#include <algorithm>
#include <limits>

namespace ostrel::media {

namespace {
constexpr std::int64_t no_position = std::numeric_limits<std::int64_t>::min();
}

SourceFetcher::SourceFetcher(FramesBuffer* output, TaskScheduler* scheduler, MediaClock::TimeSource time)
    : clock_(std::move(time)), output_(output), queue_(scheduler, 15) {}

// The flag and the clock are turned off before the wait so that a later update posts nothing; the
// source is released after the last step that could read from it.
SourceFetcher::~SourceFetcher() {
  enabled_ = false;
  clock_.stop();
  queue_.wait_idle();
  if (source_) {
    TaskScheduler::run_guarded([this] { source_->set_state(2); });
  }
  source_.reset();
}

// Everything is cleared before fitting because resizing keeps existing entries: the new source
// would otherwise inherit the old one's positions and converters.
void SourceFetcher::set_source(const std::shared_ptr<IMediaSource>& source) {
  queue_.wait_idle();
  source_ = source;
  video_positions_.clear();
  audio_positions_.clear();
  video_ended_.clear();
  audio_ended_.clear();
  converters_.clear();
  fit_streams();
}

// Positions start below any stamp, so a first frame stamped 0 or earlier is fetched too.
void SourceFetcher::fit_streams() {
  // When a fetch step finds a changed stream count, the streams that remain keep their position,
  // end flag and converter, and just the added ones start fresh. A negative count is treated as
  // zero.
  const auto videos = static_cast<std::size_t>(std::max(0, source_->video_stream_count()));
  const auto audios = static_cast<std::size_t>(std::max(0, source_->audio_stream_count()));
  video_positions_.resize(videos, no_position);
  audio_positions_.resize(audios, no_position);
  video_ended_.resize(videos, false);
  audio_ended_.resize(audios, false);
  converters_.resize(audios);
  for (std::size_t i = 0; i < audios; ++i) {
    if (!converters_[i]) {
      auto stream = source_->get_audio_stream(static_cast<unsigned>(i));
      converters_[i] = std::make_unique<AudioConverter>(
          make_audio_format(stream->audio_format(), stream->sample_rate()), &audio_pool_);
    }
  }
}

void SourceFetcher::set_end_callback(std::function<void()> callback) { end_callback_ = std::move(callback); }

void SourceFetcher::set_started_callback(std::function<void()> callback) { started_callback_ = std::move(callback); }

void SourceFetcher::play() {
  // Resuming from pause leaves the flag alone, so the clock carries on instead of restarting. The
  // flag is set before the clock plays, so a step that sees the clock playing also sees the flag.
  if (clock_.is_stopped()) {
    starting_ = true;
  }
  clock_.play();
  if (source_) {
    source_->set_state(0);
  }
}

void SourceFetcher::pause() {
  clock_.pause();
  if (source_) {
    source_->set_state(1);
  }
}

void SourceFetcher::stop() {
  clock_.stop();
  queue_.wait_idle();
  if (source_) {
    source_->set_state(2);
  }
  // Without this reset, the next run would fetch nothing until its clock had passed the stamps
  // reached in this one.
  std::fill(video_positions_.begin(), video_positions_.end(), no_position);
  std::fill(audio_positions_.begin(), audio_positions_.end(), no_position);
  std::fill(video_ended_.begin(), video_ended_.end(), false);
  std::fill(audio_ended_.begin(), audio_ended_.end(), false);
}

void SourceFetcher::update() {
  if (!source_ || clock_.is_stopped() || !enabled_) {
    return;
  }
  if (queue_.pending() < 2) {
    // The time is taken when the step is posted, so a step that waited in the queue reads up to
    // the earlier moment.
    const std::int64_t now = clock_.now();
    queue_.post([this, now] {
      fetch(now);
      // The playing check comes first: if the clock was paused during the first step, the flag
      // stays set and a later step does the restart. The exchange clears it, so one start restarts
      // the clock once.
      if (clock_.is_playing() && starting_.exchange(false)) {
        clock_.restart();
        if (started_callback_) {
          started_callback_();
        }
      }
    });
  }
}

void SourceFetcher::fetch(std::int64_t now) {
  if (!source_) {
    return;
  }
  // A source may change its stream count after it was set.
  if (static_cast<std::size_t>(std::max(0, source_->video_stream_count())) != video_positions_.size() ||
      static_cast<std::size_t>(std::max(0, source_->audio_stream_count())) != audio_positions_.size()) {
    fit_streams();
  }
  for (unsigned i = 0; i < video_positions_.size(); ++i) {
    fetch_video(i, now);
  }
  for (unsigned j = 0; j < audio_positions_.size(); ++j) {
    fetch_audio(j, now);
  }
}

void SourceFetcher::fetch_video(unsigned index, std::int64_t now) {
  // With frames stamped 0, 33 and 66 and `now` at 50, the loop below pushes all three and stops at
  // 66. Steps up to time 66 then return here without reading, and the next one past it reads on.
  if (now <= video_positions_[index]) {
    return;
  }
  while (true) {
    StreamReadResult<VideoFrame> result = source_->get_video_stream(index)->read_frame();
    if (result.status == 1) {
      note_end(video_ended_, index);
      return;
    }
    // Any other status, or a missing frame, ends this step without marking the stream as ended, so
    // a later step tries again.
    if (result.status != 0 || !result.frame) {
      return;
    }
    const std::int64_t stamp = result.frame->meta.time_stamp;
    video_positions_[index] = stamp;
    output_->push_video_frame(std::move(*result.frame), index);
    if (stamp >= now) {
      return;
    }
  }
}

// The source has ended once each of its streams has: a one-frame picture with narration plays the narration.
void SourceFetcher::note_end(std::vector<bool>& ended, unsigned index) {
  // A source without audio streams ends with its video, because all_of is true for an empty list.
  // The callback runs on the fetching thread, and again if a later step reads an end while all
  // flags are still set.
  ended[index] = true;
  const bool all_video = std::all_of(video_ended_.begin(), video_ended_.end(), [](bool e) { return e; });
  const bool all_audio = std::all_of(audio_ended_.begin(), audio_ended_.end(), [](bool e) { return e; });
  if (all_video && all_audio && end_callback_) {
    end_callback_();
  }
}

void SourceFetcher::fetch_audio(unsigned index, std::int64_t now) {
  if (now <= audio_positions_[index]) {
    return;
  }
  const AudioDescription common = planar_float_stereo();
  while (true) {
    StreamReadResult<AudioFrame> result = source_->get_audio_stream(index)->read_frame();
    // No return is needed here: the status is not 0, so the next check leaves the loop.
    if (result.status == 1) {
      note_end(audio_ended_, index);
    }
    if (result.status != 0 || !result.frame) {
      return;
    }
    AudioFrame& frame = *result.frame;
    const std::int64_t stamp = frame.meta.time_stamp;
    // The source's own stamp is recorded even when conversion yields no block, so the loop still
    // advances towards `now`.
    audio_positions_[index] = stamp;
    // Both layout and sample rate have to match for a frame to pass through unchanged with its
    // metadata.
    if (frame.payload && frame.meta.description == common &&
        frame.payload->meta.format.sample_rate == common_sample_rate) {
      output_->push_audio_frame(std::move(frame), index);
    } else if (converters_[index]->convert(frame.payload.get())) {
      auto& blocks = converters_[index]->blocks();
      // One source frame may yield several blocks or none, so the list is drained completely. The
      // blocks get new metadata and do not carry the source frame's stamp.
      while (!blocks.empty()) {
        AudioFrame block{AudioFrameMetaData{0, common}, std::move(blocks.front())};
        blocks.pop_front();
        output_->push_audio_frame(std::move(block), index);
      }
    }
    if (stamp >= now) {
      return;
    }
  }
}

} // namespace ostrel::media
