/*
 * Compares audio formats and image layouts, builds audio descriptions and metadata, and works out
 * how long a sample lasts. The comparisons build on each other: metadata compares formats, which
 * compare descriptions.
 */
#include "frames/frame.h"

namespace ostrel::media {

bool operator==(const AudioDescription& a, const AudioDescription& b) {
  if (a.layout != b.layout || a.bytes_per_sample_frame != b.bytes_per_sample_frame ||
      a.channel_count != b.channel_count || a.is_float != b.is_float || a.is_signed != b.is_signed ||
      a.bits_count != b.bits_count || a.planar != b.planar) {
    return false;
  }
  // Only the first bits_count entries count, capped at the array's size; differences beyond them
  // are ignored.
  for (std::uint64_t i = 0; i < a.bits_count && i < a.bits.size(); ++i) {
    if (a.bits[i] != b.bits[i]) {
      return false;
    }
  }
  return true;
}

bool operator==(const AudioFormat& a, const AudioFormat& b) {
  return a.description == b.description && a.sample_rate == b.sample_rate;
}

// sample_count takes no part in the comparison.
bool operator==(const AudioMetaData& a, const AudioMetaData& b) {
  return a.format == b.format && a.byte_size == b.byte_size;
}

AudioFormat make_audio_format(const AudioDescription& description, const std::uint64_t& sample_rate) {
  return AudioFormat{description, sample_rate};
}

AudioMetaData make_audio_meta_data(const AudioFormat& format, std::uint64_t sample_count) {
  // The byte size covers all channels: 1024 samples at 8 bytes per sample frame give 8192.
  const auto frame_bytes = static_cast<std::uint32_t>(format.description.bytes_per_sample_frame);
  return AudioMetaData{format, sample_count * frame_bytes, sample_count};
}

AudioDescription planar_float_stereo() {
  AudioDescription d;
  d.layout = 1;
  // Two channels of 32 bits each make 8 bytes; these values must change together.
  d.bytes_per_sample_frame = 8;
  d.channel_count = 2;
  d.is_float = 1;
  d.is_signed = 1;
  d.bits[0] = 32;
  d.bits[1] = 32;
  d.bits_count = 2;
  d.planar = 1;
  return d;
}

AudioFormat common_audio_format() { return make_audio_format(planar_float_stereo(), common_sample_rate); }

bool same_image_layout(const utils::ImageMetaData& a, const utils::ImageMetaData& b) {
  return a.size == b.size && a.format == b.format && a.steps == b.steps;
}

std::int64_t audio_duration_us(const AudioSample& sample) {
  // A sample without a rate lasts 0, which also avoids dividing by zero.
  if (sample.meta.format.sample_rate == 0) {
    return 0;
  }
  // Multiplying first keeps the precision that integer division would lose: 1024 samples at 48000
  // give 21333 microseconds, rounded down, whereas dividing first would give 0.
  return static_cast<std::int64_t>(sample.meta.sample_count * 1000000 / sample.meta.format.sample_rate);
}

} // namespace ostrel::media
