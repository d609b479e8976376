#pragma once
// Converts one audio stream to planar float stereo at 48,000 Hz in blocks of 1024 samples; samples left over
// wait for the next input. Used by one fetch step at a time.

#include <deque>
#include <memory>
#include <vector>

#include "media/audio_resampler.h"
#include "media/frame_pool.h"

namespace ostrel::media {

class AudioConverter {
public:
  AudioConverter(const AudioFormat& input, AudioFramePool* pool, std::uint32_t block_size = 1024);

  // Converts one payload; true when at least one finished block waits in `blocks()`. A payload in another format
  // than the last one gets a new resampler.
  bool convert(const AudioSample* sample);
  std::deque<ResourcePtr<AudioSample>>& blocks() { return blocks_; }
  const AudioFormat& input_format() const { return input_; }

private:
  AudioFormat input_;
  AudioFormat output_;
  std::uint32_t block_size_;
  AudioFramePool* pool_;
  std::unique_ptr<AudioResampler> resampler_;
  // One accumulator per output channel; grown to what a conversion can write.
  std::vector<float> held_[2];
  std::size_t held_count_ = 0;
  std::deque<ResourcePtr<AudioSample>> blocks_;
};

} // namespace ostrel::media
