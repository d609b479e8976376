/*
 * Plays sound by pushing it into SDL's queue instead of answering a callback: each step empties
 * the input buffer and queues the frames that fit under the limit. Samples go through one staging
 * buffer, where planar channels are interleaved before SDL takes them. The input can be swapped
 * between steps or during one, because a step works on the pointer it copied at its start.
 */
#include "media/audio_play_device.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <SDL.h>

#include "media/logger.h"

namespace ostrel::media {

namespace {
constexpr std::size_t staging_frames = 4096;
}

AudioPlayDevice::AudioPlayDevice(const AudioFormat& format)
    : format_(format), system_(audio::SDLSystem::acquire()),
      staging_(staging_frames * static_cast<std::size_t>(std::max(1, format.description.bytes_per_sample_frame)), 0) {
  const auto [sdl_format, channels] = audio::sdl_format_of(format);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.sample_rate);
  want.format = sdl_format;
  want.channels = channels;
  want.samples = 4096;
  SDL_AudioSpec have{};
  // No callback is set, which puts the device in queue mode, and allowing no changes makes SDL
  // convert from the wanted format itself. The device opens paused, matching the initial
  // `running_`.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  // SDL returns 0 on failure and keeps 1 for its older single-device interface, so an id from this
  // call starts at 2.
  if (device_ < 2) {
    throw std::runtime_error("Cannot Open Audio Device");
  }
  get_logger()->debug("Audio Device {}", device_);
}

AudioPlayDevice::~AudioPlayDevice() {
  set_input(nullptr);
  SDL_CloseAudioDevice(device_);
}

void AudioPlayDevice::play() {
  if (!running_) {
    SDL_PauseAudioDevice(device_, 0);
    running_ = true;
  }
}

void AudioPlayDevice::pause() {
  if (running_) {
    SDL_PauseAudioDevice(device_, 1);
    running_ = false;
  }
}

void AudioPlayDevice::set_input(const std::shared_ptr<AudioLockBuffer>& input) {
  std::lock_guard lock(mutex_);
  input_ = input;
}

bool AudioPlayDevice::is_idle() {
  std::shared_ptr<AudioLockBuffer> in;
  {
    std::lock_guard lock(mutex_);
    in = input_;
  }
  return !in || in->size() == 0;
}

std::uint32_t AudioPlayDevice::queued_bytes() const { return SDL_GetQueuedAudioSize(device_); }

// Stereo float at 48000 Hz gives 12000 frames of 8 bytes, 96000 bytes: 11 blocks of 8192 bytes
// fit, and a twelfth would reach 98304.
std::uint32_t AudioPlayDevice::queue_limit() const {
  return static_cast<std::uint32_t>(format_.sample_rate / 4 *
                                    static_cast<std::uint64_t>(format_.description.bytes_per_sample_frame));
}

void AudioPlayDevice::process() {
  std::shared_ptr<AudioLockBuffer> in;
  {
    std::lock_guard lock(mutex_);
    in = input_;
  }
  if (!in) {
    return;
  }
  auto locked = in->lock();
  for (AudioFrame& frame : *locked) {
    // Paused output and a full device queue drop audio instead of piling it up; a frame is queued only when all
    // of it fits under the limit.
    if (frame.payload && running_ &&
        std::uint64_t{queued_bytes()} +
                std::min<std::uint64_t>(frame.payload->data.size(), frame.payload->meta.byte_size) <=
            queue_limit()) {
      queue(*frame.payload);
    }
  }
  locked->clear();
}

void AudioPlayDevice::queue(const AudioSample& sample) {
  const std::size_t frame_bytes = static_cast<std::size_t>(std::max(1, format_.description.bytes_per_sample_frame));
  const std::size_t total = std::min<std::size_t>(sample.data.size(), static_cast<std::size_t>(sample.meta.byte_size));
  if (total == 0) {
    return;
  }
  const AudioDescription& d = sample.meta.format.description;
  const bool planar = d.planar && d.channel_count >= 2;
  const std::size_t samples = total / frame_bytes;
  // `first` counts sample frames for planar data and bytes otherwise. Planar mono takes the byte
  // path, because a single plane is already in playing order.
  for (std::size_t first = 0; first < (planar ? samples : total);) {
    std::size_t bytes;
    if (planar) {
      const std::size_t n = std::min(staging_frames, samples - first);
      audio::interleave(sample, first, n, staging_.data());
      bytes = n * frame_bytes;
      first += n;
    } else {
      bytes = std::min(staging_.size(), total - first);
      std::memcpy(staging_.data(), sample.data.data() + first, bytes);
      first += bytes;
    }
    // SDL copies the bytes, so `staging_` can be refilled for the next piece.
    SDL_QueueAudio(device_, staging_.data(), static_cast<std::uint32_t>(bytes));
  }
}

} // namespace ostrel::media
