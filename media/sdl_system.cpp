/*
 * Keeps SDL's audio subsystem open through a shared holder and fits this program's audio formats
 * to it. A caller takes the holder from acquire and keeps it while it uses SDL audio; the first
 * construction also redirects ALSA's messages, before SDL starts. The two format functions need no
 * holder: one maps a description to SDL's constants, the other turns two separate channel planes
 * into the left-right order of interleaved playback.
 */
#include "media/sdl_system.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <alsa/asoundlib.h>

#include <SDL.h>

#include "media/logger.h"

namespace ostrel::media::audio {
namespace {

// The sound library writes what it cannot find (no sound card, no device named "default") straight to the
// terminal; here it goes to the log like every other message.
void alsa_message(const char* file, int line, const char* function, int error, const char* format, ...) {
  // Text beyond 511 characters is cut, since vsnprintf keeps the last byte for the terminator. A
  // zero error code means there is no error text to append.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (error != 0) {
    get_logger()->info("ALSA lib {}:{}:({}) {}: {}", file, line, function, text, snd_strerror(error));
  } else {
    get_logger()->info("ALSA lib {}:{}:({}) {}", file, line, function, text);
  }
}

} // namespace

void route_alsa_messages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(alsa_message); });
}

SDLSystem::SDLSystem() {
  route_alsa_messages();
  // SDL would turn SIGINT and SIGTERM into a quit event of its own, which nobody here reads: the program
  // would no longer end on them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_InitSubSystem(SDL_INIT_AUDIO);
}
SDLSystem::~SDLSystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

std::shared_ptr<SDLSystem> SDLSystem::acquire() {
  static std::mutex mutex;
  // A weak pointer lets the subsystem close with its last holder; a shared one here would keep it
  // open until the program exits. The lock covers both the check and the creation, so two first
  // callers get the same instance.
  static std::weak_ptr<SDLSystem> instance;
  std::lock_guard lock(mutex);
  if (auto live = instance.lock()) {
    return live;
  }
  auto made = std::make_shared<SDLSystem>();
  instance = made;
  return made;
}

// The sample width comes from dividing the frame size by the channels: 8 bytes over 2 channels
// gives 4, which with signed float data selects AUDIO_F32LSB. A channel count of zero gives width
// 0 and ends in the first exception. The returned channel count follows the layout, 0 for one and
// 1 for two.
std::pair<std::uint16_t, std::uint8_t> sdl_format_of(const AudioFormat& format) {
  const AudioDescription& d = format.description;
  const unsigned bytes = d.channel_count > 0
                             ? static_cast<unsigned>(d.bytes_per_sample_frame) / static_cast<unsigned>(d.channel_count)
                             : 0;
  std::uint16_t sdl = 0;
  if (bytes == 4 && d.is_signed) {
    sdl = d.is_float ? AUDIO_F32LSB : AUDIO_S32LSB;
  } else if (bytes == 2) {
    sdl = d.is_signed ? AUDIO_S16LSB : AUDIO_U16LSB;
  } else if (bytes == 1) {
    sdl = d.is_signed ? AUDIO_S8 : AUDIO_U8;
  } else {
    throw std::invalid_argument("Give Format Data Rep is Not Support");
  }
  if (d.layout != 0 && d.layout != 1) {
    throw std::invalid_argument("Format Type not Supported");
  }
  return {sdl, static_cast<std::uint8_t>(d.layout == 0 ? 1 : 2)};
}

namespace {
template <typename S>
void interleave_as(const AudioSample& sample, std::size_t first, std::size_t samples, unsigned char* out) {
  // The right channel starts halfway through the payload, and `first` counts samples in both
  // planes. With 4096 bytes of 16-bit data and `first` 100, left is read from byte 200 and right
  // from byte 2248.
  const std::size_t plane = static_cast<std::size_t>(sample.meta.byte_size / 2);
  const auto* left = reinterpret_cast<const S*>(sample.data.data()) + first;
  const auto* right = reinterpret_cast<const S*>(sample.data.data() + plane) + first;
  auto* dst = reinterpret_cast<S*>(out);
  for (std::size_t i = 0; i < samples; ++i) {
    dst[2 * i] = left[i];
    dst[2 * i + 1] = right[i];
  }
}
} // namespace

// The caller provides room for two values per sample frame, so 1024 float frames fill 8192 bytes
// of `out`, and keeps `first + samples` within one plane.
void interleave(const AudioSample& sample, std::size_t first, std::size_t samples, unsigned char* out) {
  const AudioDescription& d = sample.meta.format.description;
  const bool stereo = d.layout == 1 && d.channel_count == 2 && d.planar && d.bits_count == 2;
  if (stereo && d.bytes_per_sample_frame == 4 && !d.is_float && d.is_signed && d.bits[0] == 16 && d.bits[1] == 16) {
    interleave_as<std::int16_t>(sample, first, samples, out);
  } else if (stereo && d.bytes_per_sample_frame == 8 && d.is_float && d.is_signed && d.bits[0] == 32 &&
             d.bits[1] == 32) {
    interleave_as<float>(sample, first, samples, out);
  } else {
    throw std::invalid_argument("Case Not Handled");
  }
}

} // namespace ostrel::media::audio

namespace ostrel::media {

std::vector<std::string> list_audio_recording_devices() {
  // Held until the return, because SDL lists devices while its audio subsystem is initialised.
  auto system = audio::SDLSystem::acquire();
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) {
      names.emplace_back(name);
    }
  }
  return names;
}

} // namespace ostrel::media
