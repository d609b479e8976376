#pragma once
// The default output device. Its processing step (one at a time, on a media-manager worker) drains the input
// buffer into SDL's queue. Input arriving while the device is paused is dropped, and SDL's queue is kept below a
// bound, so neither memory nor latency grows.
// Lock: `mutex_` guards the input pointer; the input's own LockBuffer lock guards its frames.

#include <memory>
#include <mutex>
#include <vector>

#include "frames/lock_buffer.h"
#include "media/sdl_system.h"

namespace ostrel::media {

class AudioPlayDevice {
public:
  // std::invalid_argument for formats SDL cannot take; std::runtime_error "Cannot Open Audio Device".
  explicit AudioPlayDevice(const AudioFormat& format);
  ~AudioPlayDevice();
  void play();
  void pause();
  bool is_running() const { return running_; }
  void set_input(const std::shared_ptr<AudioLockBuffer>& input);
  // No input, or nothing in it.
  bool is_idle();
  void process();
  // Bytes waiting in SDL's queue.
  std::uint32_t queued_bytes() const;
  // Most bytes left in SDL's queue: a quarter of a second.
  std::uint32_t queue_limit() const;

private:
  void queue(const AudioSample& sample);

  AudioFormat format_;
  std::shared_ptr<audio::SDLSystem> system_;
  std::uint32_t device_ = 0;
  std::atomic<bool> running_{false};
  std::vector<unsigned char> staging_;
  std::mutex mutex_;
  std::shared_ptr<AudioLockBuffer> input_;
};

} // namespace ostrel::media
