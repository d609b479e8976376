#pragma once
// Reads every stream of a source up to the player clock's time into a frames buffer, converting audio to the
// common format. Fetch steps run one at a time on its queue; play/pause/stop come from the controlling thread
// (stop may also run on a worker: its wait then runs the waiting steps itself).
// Positions and converters are touched only by fetch steps, and by set_source/stop/destruction after the queue
// is idle.

#include <functional>
#include <memory>
#include <vector>

#include "media/audio_converter.h"
#include "media/frames_buffer.h"
#include "frames/media_interfaces.h"
#include "media/media_clock.h"
#include "media/task_queue2.h"

namespace ostrel::media {

class SourceFetcher {
public:
  // `time` drives the clock (tests); empty: the steady clock.
  SourceFetcher(FramesBuffer* output, TaskScheduler* scheduler, MediaClock::TimeSource time = {});
  ~SourceFetcher();

  // Throws the converter's errors for an audio stream that cannot be converted.
  void set_source(const std::shared_ptr<IMediaSource>& source);
  // Called when every stream of the source has ended: a clip whose picture ends first plays its sound to the end.
  void set_end_callback(std::function<void()> callback);
  // Called on the worker once the first fetch step after a start from stopped is done: the clocks then start
  // again, so that the first picture and the first sound are due together however long the decoders took.
  void set_started_callback(std::function<void()> callback);
  const std::shared_ptr<IMediaSource>& source() const { return source_; }
  MediaClock& clock() { return clock_; }

  void play();
  void pause();
  void stop();
  // Posts one fetch step while playing and fewer than two are pending.
  void update();
  // Runs one fetch step up to `now` on the calling thread (tests).
  void fetch(std::int64_t now);
  TaskQueue2& queue() { return queue_; }

private:
  void fetch_video(unsigned index, std::int64_t now);
  void fetch_audio(unsigned index, std::int64_t now);
  void fit_streams();
  void note_end(std::vector<bool>& ended, unsigned index);

  MediaClock clock_;
  std::shared_ptr<IMediaSource> source_;
  FramesBuffer* output_;
  TaskQueue2 queue_;
  std::vector<std::int64_t> video_positions_;
  std::vector<std::int64_t> audio_positions_;
  std::vector<bool> video_ended_;
  std::vector<bool> audio_ended_;
  std::vector<std::unique_ptr<AudioConverter>> converters_;
  std::function<void()> end_callback_;
  std::function<void()> started_callback_;
  std::atomic<bool> starting_{false};
  std::atomic<bool> enabled_{true};
  AudioFramePool audio_pool_;
};

} // namespace ostrel::media
