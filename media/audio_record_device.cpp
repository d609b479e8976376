/*
 * Collects the bytes that SDL's audio thread delivers, cuts them into blocks of 1024 sample frames
 * and keeps those in a locked buffer until update takes them. Blocks are stored interleaved, as
 * SDL hands them over, even when their metadata says planar, and are rearranged only on the way
 * out. AudioRecordDevice adds the clock that stamps the frames and the output they go to. Capture
 * starts paused and delivers nothing until play.
 */
#include "media/audio_record_device.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <SDL.h>

#include "media/logger.h"

namespace ostrel::media {

namespace audio {

namespace {
void capture_callback(void* user, Uint8* stream, int length) {
  static_cast<SDLCaptureDevice*>(user)->on_audio(stream, length);
}

// Goes through a second vector because writing in place would overwrite samples not yet read.
// Three stereo frames 1 2 3 4 5 6 become 1 3 5 2 4 6.
template <typename S> void deinterleave_as(AudioSample& block) {
  auto* samples = reinterpret_cast<S*>(block.data.data());
  const std::size_t n = block.data.size() / (2 * sizeof(S));
  std::vector<S> planar(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    planar[i] = samples[2 * i];
    planar[n + i] = samples[2 * i + 1];
  }
  std::memcpy(samples, planar.data(), planar.size() * sizeof(S));
}
} // namespace

SDLCaptureDevice::SDLCaptureDevice(const AudioFormat& format, const char* name)
    : format_(format), block_key_(make_audio_meta_data(format, 1024)), blocks_(10), system_(SDLSystem::acquire()) {
  const auto [sdl_format, channels] = sdl_format_of(format);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.sample_rate);
  want.format = sdl_format;
  want.channels = channels;
  want.samples = 1024;
  want.callback = capture_callback;
  // SDL gets this pointer before the constructor ends; the callback does not run yet, as SDL opens
  // devices paused.
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
  if (device_ < 2) {
    get_logger()->error("Cannot Open Audio Device");
    throw std::runtime_error("Cannot Open Audio Device");
  }
  get_logger()->debug("Audio Device {}", device_);
}

SDLCaptureDevice::~SDLCaptureDevice() {
  if (running_) {
    SDL_PauseAudioDevice(device_, 1);
  }
  // Closing comes before the clear: once SDL_CloseAudioDevice returns, the callback no longer
  // runs, so nothing can add a block or touch the members being destroyed.
  SDL_CloseAudioDevice(device_);
  blocks_.lock()->clear();
}

void SDLCaptureDevice::set_running(bool running) {
  if (running != running_) {
    SDL_PauseAudioDevice(device_, running ? 0 : 1);
    running_ = running;
  }
}

void SDLCaptureDevice::on_audio(const unsigned char* stream, int length) noexcept {
  try {
    const std::size_t block_bytes = static_cast<std::size_t>(block_key_.byte_size);
    if (length <= 0 || block_bytes == 0) {
      return;
    }
    if (stream == nullptr) {
      throw std::invalid_argument("Audio Recording Without Data");
    }
    // A different length is still used, since `partial_` evens it out; the warning comes only
    // once.
    if (static_cast<std::size_t>(length) != block_bytes && !warned_) {
      warned_ = true;
      get_logger()->warn("Audio Recording Size Doesn't Match");
    }
    partial_.insert(partial_.end(), stream, stream + length);
    std::size_t used = 0;
    // With blocks of 8192 bytes and two callbacks of 10000, the first gives one block and keeps
    // 1808 bytes, the second gives one more and keeps 3616.
    while (partial_.size() - used >= block_bytes) {
      AudioSample block;
      block.data.assign(partial_.begin() + static_cast<std::ptrdiff_t>(used),
                        partial_.begin() + static_cast<std::ptrdiff_t>(used + block_bytes));
      block.meta = block_key_;
      blocks_.push(std::move(block));
      used += block_bytes;
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(used));
  } catch (const std::exception& e) {
    // SDL's audio thread must never see an exception; the block is lost, and the loss is counted and logged.
    note_failure(e.what());
  } catch (...) {
    note_failure("unknown error");
  }
}

void SDLCaptureDevice::note_failure(const char* what) noexcept {
  const std::uint64_t n = ++failures_;
  // The first failure and then every hundredth: a device failing at every callback must not flood the log.
  if (n == 1 || n % 100 == 0) {
    // Logging may throw as well, and an exception leaving this noexcept function would end the
    // process.
    try {
      get_logger()->error("Audio Recording Callback Failed ({} so far): {}", n, what);
    } catch (...) {
    }
  }
}

void SDLCaptureDevice::deinterleave(AudioSample& block) {
  const AudioDescription& d = block.meta.format.description;
  if (d.layout != 1 || d.channel_count != 2 || !d.planar || d.bits_count != 2) {
    return;
  }
  if (d.bytes_per_sample_frame == 8 && d.is_float && d.is_signed && d.bits[0] == 32 && d.bits[1] == 32) {
    deinterleave_as<float>(block);
  } else if (d.bytes_per_sample_frame == 4 && !d.is_float && d.is_signed && d.bits[0] == 16 && d.bits[1] == 16) {
    deinterleave_as<std::int16_t>(block);
  }
}

std::vector<AudioSample> SDLCaptureDevice::take_blocks() {
  // Read once, so blocks arriving during the loop wait for the next call instead of prolonging
  // this one.
  const std::size_t n = blocks_.size();
  std::vector<AudioSample> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<AudioSample> block;
    {
      // The lock is held for one move at a time, so the audio thread does not wait for the
      // rearranging below.
      auto locked = blocks_.lock();
      if (locked->empty()) {
        break;
      }
      block = std::move(locked->front());
      locked->pop_front();
    }
    if (format_.description.planar && format_.description.channel_count >= 2) {
      deinterleave(*block);
    }
    out.push_back(std::move(*block));
  }
  return out;
}

} // namespace audio

// A string_view need not end in a null character, so it is copied into a string. That temporary
// lives until the constructor call ends, long enough because `name` is used only for opening the
// device.
AudioRecordDevice::AudioRecordDevice(const AudioFormat& format, std::string_view name)
    : capture_(std::make_unique<audio::SDLCaptureDevice>(format, std::string(name).c_str())) {}

AudioRecordDevice::~AudioRecordDevice() = default;

void AudioRecordDevice::play() {
  clock_.play();
  capture_->set_running(true);
}

void AudioRecordDevice::pause() {
  clock_.pause();
  capture_->set_running(false);
}

void AudioRecordDevice::stop() {
  clock_.stop();
  capture_->set_running(false);
}

void AudioRecordDevice::set_output(const std::shared_ptr<AudioLockBuffer>& output) {
  std::lock_guard lock(mutex_);
  output_ = output;
}

void AudioRecordDevice::update() {
  std::shared_ptr<AudioLockBuffer> out;
  {
    std::lock_guard lock(mutex_);
    out = output_;
  }
  // Without an output the captured blocks are not taken from the capture device.
  if (!out) {
    return;
  }
  for (AudioSample& block : capture_->take_blocks()) {
    ResourcePtr<AudioSample> sample = pool_.get_frame(block.meta);
    sample->data = std::move(block.data);
    sample->meta = block.meta;
    // The time stamp is the clock's value at this hand-over, read anew for each block.
    AudioFrame frame{AudioFrameMetaData{clock_.now(), block.meta.format.description}, std::move(sample)};
    out->push(std::move(frame));
  }
}

} // namespace ostrel::media
