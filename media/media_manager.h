#pragma once
// Factory and driver of players, streamers, mixers, splitters and play devices on one worker pool. Holds them
// weakly; every 5 ms (5 ms after the previous pass ended) each gets its turn. create_ operations may be called
// from any thread; the pass runs on a worker.

#include <memory>

#include "media/audio_mixer.h"
#include "media/audio_play_device.h"
#include "frames/media_interfaces.h"

namespace ostrel::media {

class MediaManager {
public:
  explicit MediaManager(unsigned thread_count = 2);
  ~MediaManager();
  MediaManager(const MediaManager&) = delete;
  MediaManager& operator=(const MediaManager&) = delete;

  std::shared_ptr<IMediaPlayer> create_media_player(const std::shared_ptr<IMediaSource>& source);
  std::shared_ptr<IMediaStreamer> create_media_streamer(const std::shared_ptr<IMediaSink>& sink);
  std::shared_ptr<AudioMixer> create_audio_mixer(const std::shared_ptr<AudioLockBuffer>& output,
                                                 const AudioFormat& format);
  std::shared_ptr<AudioSplitter> create_audio_splitter(const std::shared_ptr<AudioLockBuffer>& input,
                                                       const AudioFormat& format);
  std::shared_ptr<AudioPlayDevice> create_audio_play_device(const AudioFormat& format);

  // Passes run so far (diagnostics and tests).
  std::uint64_t pass_count() const;

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace ostrel::media
