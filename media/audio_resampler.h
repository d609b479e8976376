#pragma once
// A resampling context between two audio formats (channel layout, sample format, rate). Used on one thread at
// a time.

#include <cstdint>

#include "frames/frame.h"

struct SwrContext;

namespace ostrel::media {

// FFmpeg sample-format number for a description; std::invalid_argument "Not Supported FFMPEG Sample Format".
int to_av_sample_format(const AudioDescription& description);

class AudioResampler {
public:
  // Mono or stereo on either side, else std::invalid_argument "Channel Layout conversion not present".
  AudioResampler(const AudioFormat& input, const AudioFormat& output);
  ~AudioResampler();
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  // Samples per channel written, or FFmpeg's negative error. Null input drains what the context holds.
  int convert(const std::uint8_t* const* input, int input_samples, std::uint8_t* const* output, int capacity);
  // Upper bound of the output of the next convert of `input_samples`.
  int out_samples(int input_samples);
  const AudioFormat& input() const { return input_; }
  const AudioFormat& output() const { return output_; }

private:
  SwrContext* context_ = nullptr;
  AudioFormat input_;
  AudioFormat output_;
};

} // namespace ostrel::media
