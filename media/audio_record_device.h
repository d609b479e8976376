#pragma once
// A capture device. SDL's audio thread delivers blocks of 1024 sample frames into a ring of 10; update (on the
// owner's thread) turns them into frames stamped by the device clock and pushes them to the output.
// Locks: the block ring's LockBuffer lock (callback vs update); `mutex_` guards the output pointer.

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "media/frame_pool.h"
#include "frames/lock_buffer.h"
#include "media/media_clock.h"
#include "media/sdl_system.h"

namespace ostrel::media {

namespace audio {

// The SDL side of a capture device.
class SDLCaptureDevice {
public:
  SDLCaptureDevice(const AudioFormat& format, const char* name);
  ~SDLCaptureDevice();
  void set_running(bool running);
  // The waiting blocks, oldest first; planar stereo formats come de-interleaved.
  std::vector<AudioSample> take_blocks();
  // The callback's work: bytes of any length are cut into whole blocks; never throws into SDL.
  void on_audio(const unsigned char* stream, int length) noexcept;
  static void deinterleave(AudioSample& block);
  std::size_t waiting() { return blocks_.size(); }
  // Callbacks whose data was lost to an error (each is logged on "media", the first and every hundredth).
  std::uint64_t failures() const { return failures_.load(); }

private:
  void note_failure(const char* what) noexcept;

  AudioFormat format_;
  AudioMetaData block_key_;
  SampleLockBuffer blocks_;
  std::vector<unsigned char> partial_; // touched only by the callback
  bool warned_ = false;
  std::atomic<std::uint64_t> failures_{0};
  std::shared_ptr<SDLSystem> system_;
  std::uint32_t device_ = 0;
  bool running_ = false;
};

} // namespace audio

class AudioRecordDevice {
public:
  // std::invalid_argument for formats SDL cannot take; std::runtime_error "Cannot Open Audio Device".
  AudioRecordDevice(const AudioFormat& format, std::string_view name);
  ~AudioRecordDevice();
  void play();
  void pause();
  void stop();
  bool is_playing() const { return clock_.is_playing(); }
  bool is_paused() const { return clock_.is_paused(); }
  bool is_stopped() const { return clock_.is_stopped(); }
  void set_output(const std::shared_ptr<AudioLockBuffer>& output);
  // Moves the waiting blocks to the output as stamped frames.
  void update();
  audio::SDLCaptureDevice& capture() { return *capture_; }

private:
  std::unique_ptr<audio::SDLCaptureDevice> capture_;
  std::mutex mutex_;
  std::shared_ptr<AudioLockBuffer> output_;
  MediaClock clock_;
  AudioFramePool pool_;
};

} // namespace ostrel::media
