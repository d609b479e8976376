/*
 * Feeds each payload through a resampler into two per-channel accumulators, cuts full blocks off
 * their front into pooled frames, and queues those for the caller to take. Both accumulators share
 * one fill count, so the channels stay aligned. Between calls fewer samples than one block are
 * held.
 */
#include "media/audio_converter.h"

#include <cstring>
#include <stdexcept>

namespace ostrel::media {

AudioConverter::AudioConverter(const AudioFormat& input, AudioFramePool* pool, std::uint32_t block_size)
    : input_(input), output_(common_audio_format()), block_size_(block_size), pool_(pool),
      resampler_(std::make_unique<AudioResampler>(input, output_)) {
  for (auto& h : held_) {
    h.assign(static_cast<std::size_t>(block_size) * 5, 0.0f);
  }
}

bool AudioConverter::convert(const AudioSample* sample) {
  if (sample == nullptr || sample->data.empty() || sample->meta.sample_count == 0) {
    return false;
  }
  const AudioDescription& d = sample->meta.format.description;
  if (d.channel_count <= 0 || d.channel_count > 10) {
    throw std::out_of_range("invalid array<T, N> subscript");
  }
  if (sample->data.size() < sample->meta.byte_size) {
    throw std::invalid_argument("Audio payload shorter than its metadata");
  }
  // `input_` changes only after the new resampler exists, so a constructor that throws leaves the
  // old pair in place and the next payload tries again. Samples already held stay valid, being in
  // the output format.
  if (!(sample->meta.format == input_)) {
    resampler_ = std::make_unique<AudioResampler>(sample->meta.format, output_);
    input_ = sample->meta.format;
  }
  const std::uint8_t* planes[10] = {};
  for (int c = 0; c < d.channel_count; ++c) {
    // Planar channels lie one after another in equal shares of byte_size: 8192 bytes in 2 channels
    // put the second plane at byte 4096. Interleaved data has a single start, repeated for each
    // channel.
    planes[c] = d.planar
                    ? sample->data.data() + static_cast<std::size_t>(c) *
                                                (sample->meta.byte_size / static_cast<std::uint64_t>(d.channel_count))
                    : sample->data.data();
  }
  const int input_samples = static_cast<int>(sample->meta.sample_count);
  const int capacity = resampler_->out_samples(input_samples);
  if (capacity < 0) {
    throw std::runtime_error("Audio Sw Init Error");
  }
  // Room for everything this conversion may write: a long input frame must not overrun the accumulators.
  for (auto& h : held_) {
    if (h.size() < held_count_ + static_cast<std::size_t>(capacity)) {
      h.resize(held_count_ + static_cast<std::size_t>(capacity));
    }
  }
  // Taken after the resize above, which may move the storage; new samples land behind the held
  // ones.
  std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(held_[0].data() + held_count_),
                          reinterpret_cast<std::uint8_t*>(held_[1].data() + held_count_)};
  const int n = resampler_->convert(planes, input_samples, out, capacity);
  if (n < 0) {
    throw std::runtime_error("Audio conversion failed");
  }
  held_count_ += static_cast<std::size_t>(n);
  if (held_count_ < block_size_) {
    return false;
  }
  const AudioMetaData key = make_audio_meta_data(output_, block_size_);
  const std::size_t plane_bytes = static_cast<std::size_t>(block_size_) * sizeof(float);
  std::size_t used = 0;
  // With 2500 samples held and blocks of 1024, two blocks leave and 452 samples move to the front
  // below.
  while (held_count_ - used >= block_size_) {
    ResourcePtr<AudioSample> block = pool_->get_frame(key);
    std::memcpy(block->data.data(), held_[0].data() + used, plane_bytes);
    std::memcpy(block->data.data() + plane_bytes, held_[1].data() + used, plane_bytes);
    blocks_.push_back(std::move(block));
    used += block_size_;
  }
  for (auto& h : held_) {
    std::memmove(h.data(), h.data() + used, (held_count_ - used) * sizeof(float));
  }
  held_count_ -= used;
  return true;
}

} // namespace ostrel::media
