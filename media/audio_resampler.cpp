/*
 * Maps the project's audio descriptions to FFmpeg's terms and drives one swresample context with
 * them. The constructor resolves both layouts and sample formats first, so an unsupported
 * description throws before a context exists. It then allocates and initialises the context that
 * convert and out_samples share and the destructor frees. That context can hold samples between
 * calls, so the blocks of a stream must be converted in order.
 */
#include "media/audio_resampler.h"

#include <stdexcept>

#include "media/video_reader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace ostrel::media {

// Float is tested before signedness, and only the first bit depth is read. Unsigned samples pass
// at 8 bits only; signed 24-bit, or a description with no bit depths (bits stays 0), reaches the
// throw.
int to_av_sample_format(const AudioDescription& d) {
  const int bits = d.bits_count > 0 ? d.bits[0] : 0;
  const bool planar = d.planar != 0;
  if (d.is_float) {
    if (bits == 64) {
      return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
    }
    if (bits == 32) {
      return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    }
  } else if (d.is_signed) {
    if (bits == 16) {
      return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    }
    if (bits == 32) {
      return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    }
    if (bits == 64) {
      return planar ? AV_SAMPLE_FMT_S64P : AV_SAMPLE_FMT_S64;
    }
  } else if (bits == 8) {
    return planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
  }
  throw std::invalid_argument("Not Supported FFMPEG Sample Format");
}

namespace {
AVChannelLayout layout_of(const AudioDescription& d) {
  if (d.layout == 0) {
    return AV_CHANNEL_LAYOUT_MONO;
  }
  if (d.layout == 1) {
    return AV_CHANNEL_LAYOUT_STEREO;
  }
  throw std::invalid_argument("Channel Layout conversion not present");
}
} // namespace

AudioResampler::AudioResampler(const AudioFormat& input, const AudioFormat& output) : input_(input), output_(output) {
  route_ffmpeg_log();
  AVChannelLayout in_layout = layout_of(input.description);
  AVChannelLayout out_layout = layout_of(output.description);
  const auto in_format = static_cast<AVSampleFormat>(to_av_sample_format(input.description));
  const auto out_format = static_cast<AVSampleFormat>(to_av_sample_format(output.description));
  // swr_alloc_set_opts2 takes the destination before the source. A throwing constructor never runs
  // the destructor, so both failure paths free the context themselves.
  if (swr_alloc_set_opts2(&context_, &out_layout, out_format, static_cast<int>(output.sample_rate), &in_layout,
                          in_format, static_cast<int>(input.sample_rate), 0, nullptr) < 0 ||
      context_ == nullptr) {
    swr_free(&context_);
    throw std::runtime_error("Audio Sw Context Allocation Error");
  }
  if (swr_init(context_) < 0 || swr_is_initialized(context_) == 0) {
    swr_free(&context_);
    throw std::runtime_error("Audio Sw Init Error");
  }
}

AudioResampler::~AudioResampler() { swr_free(&context_); }

// Counts are per channel. When `capacity` is too small, swresample keeps the surplus for the next
// call, so size the output with out_samples first.
int AudioResampler::convert(const std::uint8_t* const* input, int input_samples, std::uint8_t* const* output,
                            int capacity) {
  return swr_convert(context_, const_cast<std::uint8_t**>(output), capacity, const_cast<const std::uint8_t**>(input),
                     input_samples);
}

int AudioResampler::out_samples(int input_samples) { return swr_get_out_samples(context_, input_samples); }

} // namespace ostrel::media
