#pragma once
// Plays one source against its clock: frames are read ahead by the fetcher, video runs through the filter chain,
// and each stream hands out what is due. play/pause/stop and the per-stream reads come from consumer threads;
// update runs on a media-manager worker (it stops the player there at the end of the source, keeping its last picture).
// Lock: `events_mutex_` guards the event queue.

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/frames_processor.h"
#include "media/source_fetcher.h"

namespace ostrel::media {

class VideoSource_impl;
class AudioSource_Impl;

class MediaPlayerImpl : public IMediaPlayer {
public:
  // `time` drives every clock of the player (tests); empty: the steady clock.
  MediaPlayerImpl(const std::shared_ptr<IMediaSource>& source, TaskScheduler* scheduler,
                  MediaClock::TimeSource time = {});
  ~MediaPlayerImpl() override;

  // Throws the audio converters' errors for a stream that cannot be converted.
  void set_media_source(const std::shared_ptr<IMediaSource>& source);
  // One pass of the manager: fetch while playing, re-emit the picture while paused, act on events.
  void update();
  // False once stopped with no event waiting: passes may then sleep until play or pause wakes them.
  bool needs_update();

  std::weak_ptr<IMediaSource> get_media_source() override { return fetcher_.source(); }
  int video_source_count() override;
  IVideoSource* get_video_source(unsigned index) override;
  int audio_source_count() override;
  IAudioSource* get_audio_source(unsigned index) override;
  void play() override;
  void pause() override;
  void stop() override;
  bool is_playing() override { return fetcher_.clock().is_playing(); }
  bool is_paused() override { return fetcher_.clock().is_paused(); }
  bool is_stopped() override { return fetcher_.clock().is_stopped(); }

  // Views for tests and diagnostics.
  FramesBuffer& fetch_buffer() { return fetch_buffer_; }
  FramesBuffer& frames_buffer() { return frames_buffer_; }
  MediaClock& clock() { return fetcher_.clock(); }
  // Waits until no fetch or processing step is queued or running.
  void wait_idle();

private:
  // The end of the source: stopped, rewound, the last picture kept.
  void finish();
  void on_frames_event(bool video, unsigned index);
  void on_started();

  FramesBuffer fetch_buffer_;
  FramesBuffer frames_buffer_;
  TaskScheduler* scheduler_;
  MediaClock::TimeSource time_;
  SourceFetcher fetcher_;
  FramesProcessor processor_;
  std::vector<std::unique_ptr<VideoSource_impl>> video_sources_;
  std::vector<std::unique_ptr<AudioSource_Impl>> audio_sources_;
  // The codes of the event queue; any other is dropped.
  enum Event : int { end_of_source_event = 3 };

  std::mutex events_mutex_;
  std::deque<int> events_;
  VideoFramePool frame_pool_;
};

} // namespace ostrel::media
