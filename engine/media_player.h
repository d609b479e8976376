#pragma once
// What the scene engine uses of a media player: play, pause, stop and its source.

#include <memory>

namespace ostrel::media {

class IMediaSource;

class IMediaPlayer {
public:
  virtual ~IMediaPlayer() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  // The source the player plays; empty when it has none.
  virtual std::weak_ptr<IMediaSource> get_source() = 0;
};

} // namespace ostrel::media
