#pragma once
// Feeds one sink from per-stream inputs: video frames are stamped with the streamer clock when pushed, audio
// frames are stamped back to back when pumped, and write steps hand both to the sink's streams.
// Producers push on their own threads; update runs on a media-manager worker; play/pause/stop on the caller's.
// Frames left when the streamer stops are dropped, so a new run starts clean.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/frames_buffer.h"
#include "frames/media_interfaces.h"
#include "media/media_clock.h"
#include "media/task_queue2.h"

namespace ostrel::media {

class VideoSink_Impl;
class AudioSink_Impl;

// Owns the streamer clock and the sink; writes the buffered frames to the sink's streams.
class SinkWriter {
public:
  SinkWriter(FramesBuffer* input, TaskScheduler* scheduler);
  ~SinkWriter();
  void set_sink(const std::shared_ptr<IMediaSink>& sink) { sink_ = sink; }
  const std::shared_ptr<IMediaSink>& sink() const { return sink_; }
  // From stopped: switches the sink on and starts counting drops anew.
  void play();
  // Switches the sink off; the first stop of a run logs the run's drops, if any.
  void stop();
  // Posts one write step while playing and fewer than two are pending.
  void update();
  // Writes every waiting sound frame and up to two pictures per stream, until nothing is left.
  void write();
  MediaClock& clock() { return clock_; }
  void set_flip(bool flip) { flip_ = flip; }
  TaskQueue2& queue() { return queue_; }
  // Why the sink failed during the run, once; nothing while it has not.
  std::optional<std::string> take_failure();

private:
  // Writes `frame` to `stream` when there is one; false when the sink failed (then switched off, see `fail`).
  template <typename Stream, typename Frame> bool written(const std::shared_ptr<Stream>& stream, const Frame& frame);
  void fail(const std::string& why);
  void report_drops();

  MediaClock clock_;
  std::shared_ptr<IMediaSink> sink_;
  FramesBuffer* input_;
  TaskQueue2 queue_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> flip_{false};
  bool drops_logged_ = false; // by the write steps, one at a time
  std::mutex failure_mutex_;
  std::optional<std::string> failure_;
};

class MediaStreamerImpl : public IMediaStreamer {
public:
  MediaStreamerImpl(const std::shared_ptr<IMediaSink>& sink, TaskScheduler* scheduler);
  ~MediaStreamerImpl() override;

  void set_media_sink(const std::shared_ptr<IMediaSink>& sink);
  // One pass of the manager: pump the audio sinks, then post a write step while the sink runs.
  void update();
  // False while stopped: passes may then sleep until play or pause wakes them.
  bool needs_update() { return !is_stopped(); }

  int audio_sink_count() override;
  IVideoSink* get_video_sink() override;
  IAudioSink* get_audio_sink(unsigned index) override;
  int video_sink_count() override;
  int audio_sink_count2() override { return audio_sink_count(); }
  VideoInfo video_info(unsigned index) override;
  AudioInfo audio_info(unsigned index) override;
  bool set_audio_sink_flag(unsigned index, int value) override;
  int audio_sink_flag(unsigned index) override;
  void play() override;
  void pause() override;
  void stop() override;
  bool is_playing() override { return writer_.clock().is_playing(); }
  bool is_paused() override { return writer_.clock().is_paused(); }
  bool is_stopped() override { return writer_.clock().is_stopped(); }
  void set_failure_handler(std::function<void(const std::string&)> handler) override;

  FramesBuffer& buffer() { return buffer_; }
  SinkWriter& writer() { return writer_; }
  // Runs the audio pump on the calling thread (tests).
  void pump();

  // Ring bounds besides the spans: half a second of pictures at 30 frames a second (133 MB at 1080p; under load
  // 8 dropped ten times as many), 11 s of 1024-sample sound frames.
  static constexpr std::uint32_t max_video_frames = 16;
  static constexpr std::uint32_t max_audio_frames = 512;

private:
  FramesBuffer buffer_;
  TaskScheduler* scheduler_;
  SinkWriter writer_;
  std::vector<std::unique_ptr<VideoSink_Impl>> video_sinks_;
  std::vector<std::unique_ptr<AudioSink_Impl>> audio_sinks_;
  TaskQueue2 queue_;
  // Play, pause and stop come from different threads (a recording opening on its own, a store stopping it).
  std::mutex control_;
  std::mutex handler_mutex_;
  std::function<void(const std::string&)> failure_handler_;
};

} // namespace ostrel::media
