#pragma once
// Mixes its inputs into blocks of 1024 sample frames at the real-time rate of its format; silence when no input
// has data. process runs one step at a time on a media-manager worker; inputs are attached from other threads.
// Lock: `mutex_` guards the input list; each buffer has its own LockBuffer lock (one held at a time).

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/frame_pool.h"
#include "frames/lock_buffer.h"

namespace ostrel::media {

class AudioMixer {
public:
  using Clock = std::function<std::int64_t()>; // steady microseconds

  // std::invalid_argument when an input's format differs from the mixer's.
  AudioMixer(const std::shared_ptr<AudioLockBuffer>& output, const AudioFormat& format, Clock clock = {});
  ~AudioMixer();
  void add_input(const std::shared_ptr<AudioLockBuffer>& input, const AudioFormat& format);
  void remove_input(const AudioLockBuffer* input);
  // Less than two block durations since the last produced block.
  bool is_idle();
  void process();
  std::size_t input_count();

  // Sums payloads element-wise with gains into a buffer of the first payload's layout; integer sums saturate.
  static AudioSample sum(const std::vector<const AudioSample*>& payloads, const std::vector<float>& gains);

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

class AudioSplitter {
public:
  AudioSplitter(const std::shared_ptr<AudioLockBuffer>& input, const AudioFormat& format);
  ~AudioSplitter();
  // std::invalid_argument when the output's format differs from the splitter's.
  void add_output(const std::shared_ptr<AudioLockBuffer>& output, const AudioFormat& format);
  void remove_output(const AudioLockBuffer* output);
  bool is_idle();
  // Copies every waiting input frame into every output.
  void process();

private:
  struct SplitterOutput {
    AudioFormat format;
    std::shared_ptr<AudioLockBuffer> buffer;
  };
  std::shared_ptr<AudioLockBuffer> input_;
  AudioFormat format_;
  std::mutex mutex_; // guards outputs_
  std::vector<SplitterOutput> outputs_;
};

} // namespace ostrel::media
