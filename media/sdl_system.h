#pragma once
// SDL's audio subsystem, initialised while any holder exists. acquire is safe from any thread.

#include <memory>
#include <string>
#include <vector>

#include "frames/frame.h"

namespace ostrel::media::audio {

// The sound library's own messages go to the "media" log instead of the terminal. Once; any thread. Making an
// SDLSystem does it.
void route_alsa_messages();

class SDLSystem {
public:
  SDLSystem();
  ~SDLSystem();
  SDLSystem(const SDLSystem&) = delete;
  SDLSystem& operator=(const SDLSystem&) = delete;
  // The live instance, or a new one.
  static std::shared_ptr<SDLSystem> acquire();
};

// SDL sample format and channel count of `format`; std::invalid_argument "Give Format Data Rep is Not Support" or
// "Format Type not Supported".
std::pair<std::uint16_t, std::uint8_t> sdl_format_of(const AudioFormat& format);

// Interleaves `samples` sample frames of a planar stereo payload starting at sample `first` into `out`.
// std::invalid_argument "Case Not Handled" for formats other than 16-bit integer and 32-bit float stereo.
void interleave(const AudioSample& sample, std::size_t first, std::size_t samples, unsigned char* out);

} // namespace ostrel::media::audio

namespace ostrel::media {

// Names of the capture devices.
std::vector<std::string> list_audio_recording_devices();

} // namespace ostrel::media
