/*
 * Turns elapsed clock time into a number of fixed-size blocks, and for each one takes at most one
 * frame per input, sums them with their gains and pushes the result to the output. Time, not
 * input, drives production, so an empty input adds nothing to a block and does not delay it. The
 * input list is copied under its mutex, which lets inputs come and go while a block is being
 * mixed. The splitter does the reverse job: it drains one buffer and gives each output its own
 * copy of each frame.
 */
#include "media/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "media/logger.h"
#include "media/media_clock.h"

namespace ostrel::media {

namespace {

// About a second of blocks at 48 kHz.
constexpr std::uint32_t backlog_window_blocks = 48;

enum class Arithmetic { f32, s16, u8, none };

// Picks the sample type from the whole description, and `none` for combinations it does not list.
// bytes_per_sample_frame counts all channels, so stereo float has 8 and stereo 16-bit has 4.
// Stereo passes whether planar or interleaved, since summing element by element needs no channel
// order; mono must carry the planar flag.
Arithmetic arithmetic_of(const AudioDescription& d) {
  const bool stereo = d.layout == 1 && d.channel_count == 2 && d.bits_count == 2;
  const bool mono = d.layout == 0 && d.channel_count == 1 && d.bits_count == 1;
  if (stereo && d.bytes_per_sample_frame == 8 && d.is_float && d.is_signed && d.bits[0] == 32 && d.bits[1] == 32) {
    return Arithmetic::f32;
  }
  if (stereo && d.bytes_per_sample_frame == 4 && !d.is_float && d.is_signed && d.bits[0] == 16 && d.bits[1] == 16) {
    return Arithmetic::s16;
  }
  if (mono && d.planar && d.bytes_per_sample_frame == 4 && d.is_float && d.is_signed && d.bits[0] == 32) {
    return Arithmetic::f32;
  }
  if (mono && d.planar && d.bytes_per_sample_frame == 2 && !d.is_float && d.is_signed && d.bits[0] == 16) {
    return Arithmetic::s16;
  }
  if (mono && d.planar && d.bytes_per_sample_frame == 1 && !d.is_float && !d.is_signed && d.bits[0] == 8) {
    return Arithmetic::u8;
  }
  return Arithmetic::none;
}

// The scaled sample loses its fraction toward zero before the addition, and the sum is made in
// long so that it can be clamped before narrowing. For 16-bit samples 30000 + 10000 at gain 1
// gives 40000, stored as 32767; a plain cast would wrap to a negative value.
template <typename S>
void add_saturating(unsigned char* result, const unsigned char* payload, std::size_t bytes, float gain) {
  const std::size_t n = bytes / sizeof(S);
  auto* r = reinterpret_cast<S*>(result);
  const auto* p = reinterpret_cast<const S*>(payload);
  for (std::size_t i = 0; i < n; ++i) {
    const long v = static_cast<long>(r[i]) + static_cast<long>(static_cast<float>(p[i]) * gain);
    r[i] = static_cast<S>(std::clamp<long>(v, std::numeric_limits<S>::min(), std::numeric_limits<S>::max()));
  }
}

} // namespace

// How an input's queue stood over the blocks of the current window; the mixer's worker alone uses it.
struct Backlog {
  std::size_t lowest = std::numeric_limits<std::size_t>::max();
  std::uint32_t blocks = 0;
};

// Copied by value for each block. The shared pointers keep the buffer alive if the input is
// removed meanwhile and let all copies update the same Backlog, whose count would otherwise
// restart with each block.
struct MixerInput {
  float gain = 1.0f;
  AudioFormat format;
  std::shared_ptr<AudioLockBuffer> buffer;
  std::shared_ptr<Backlog> backlog = std::make_shared<Backlog>();
};

class AudioMixer::Impl {
public:
  Impl(const std::shared_ptr<AudioLockBuffer>& output, const AudioFormat& format, Clock clock)
      : output(output), format(format), clock(clock ? std::move(clock) : Clock(MediaClock::steady_us)),
        produced_until(this->clock()) {
    silent_key = make_audio_meta_data(format, block_size);
    silence = pool.get_frame(silent_key);
    std::fill(silence->data.begin(), silence->data.end(), 0);
  }

  std::shared_ptr<AudioLockBuffer> output;
  AudioFormat format;
  std::mutex mutex;
  std::vector<MixerInput> inputs;
  std::uint32_t block_size = 1024;
  std::uint64_t trimmed = 0; // frames dropped from standing backlogs
  // Declared before produced_until, whose initialiser calls it; members are initialised in
  // declaration order.
  Clock clock;
  std::int64_t produced_until;
  AudioFramePool pool;
  AudioMetaData silent_key;
  ResourcePtr<AudioSample> silence;

  // At 48000 Hz and 1024 frames this is 42666 microseconds, the fraction dropped.
  std::int64_t two_blocks() const {
    return static_cast<std::int64_t>(2 * std::uint64_t{block_size} * 1000000 / format.sample_rate);
  }

  // One frame is taken from each input per block, so frames that pile up in an input while the mixer made
  // silence for it (a player that stalled, then caught up) would stay there for good, and its sound would come
  // that much later from then on. An input that held frames beyond one spare after every block of a window
  // has a standing backlog, not jitter: the oldest of it are dropped (counted), so its lag goes back to at most
  // a block. Called with the input's buffer locked.
  void trim_backlog(MixerInput& in, boost::circular_buffer<AudioFrame>& queue) {
    Backlog& b = *in.backlog;
    // Measured after this block's frame was taken, so the minimum is what the input never needed
    // during the window.
    b.lowest = std::min(b.lowest, queue.size());
    if (++b.blocks < backlog_window_blocks) {
      return;
    }
    // A lowest of 5 drops 4 frames from the front; a lowest of 0 or 1 drops none.
    for (std::size_t n = b.lowest; n > 1 && !queue.empty(); --n) {
      queue.pop_front();
      if (trimmed++ == 0) {
        get_logger()->warn("Audio mixer drops sound an input holds back for good (counted)");
      }
    }
    b = Backlog{};
  }

  AudioFrame mix_block() {
    std::vector<MixerInput> current;
    {
      std::lock_guard lock(mutex);
      current = inputs;
    }
    std::vector<AudioFrame> taken;
    std::vector<const AudioSample*> payloads;
    std::vector<float> gains;
    std::optional<std::int64_t> stamp;
    for (MixerInput& in : current) {
      std::optional<AudioFrame> frame;
      {
        auto locked = in.buffer->lock();
        if (!locked->empty()) {
          frame = std::move(locked->front());
          locked->pop_front();
        }
        trim_backlog(in, *locked);
      }
      if (!frame) {
        continue;
      }
      // The first input in list order that gave a frame sets the block's time stamp, even if that
      // frame has no payload.
      if (!stamp) {
        stamp = frame->meta.time_stamp;
      }
      if (frame->payload) {
        taken.push_back(std::move(*frame));
        // Points at the sample, not at the AudioFrame, so it stays good when `taken` grows and
        // moves its elements; `taken` keeps the samples alive until they are summed.
        payloads.push_back(taken.back().payload.get());
        gains.push_back(in.gain);
      }
    }
    if (payloads.empty()) {
      // Silence is stamped 0. A clone that comes back empty is replaced by an empty sample, so the
      // block carries a payload in either case.
      AudioFrame block{AudioFrameMetaData{0, format.description}, silence.cloned()};
      if (!block.payload) {
        block.payload = ResourcePtr<AudioSample>(new AudioSample);
      }
      return block;
    }
    AudioSample summed = AudioMixer::sum(payloads, gains);
    ResourcePtr<AudioSample> buffer = pool.get_frame(silent_key);
    buffer->data = std::move(summed.data);
    buffer->meta = summed.meta;
    return AudioFrame{AudioFrameMetaData{stamp.value_or(0), format.description}, std::move(buffer)};
  }
};

AudioMixer::AudioMixer(const std::shared_ptr<AudioLockBuffer>& output, const AudioFormat& format, Clock clock)
    : impl_(std::make_unique<Impl>(output, format, std::move(clock))) {}

AudioMixer::~AudioMixer() = default;

void AudioMixer::add_input(const std::shared_ptr<AudioLockBuffer>& input, const AudioFormat& format) {
  if (!(format == impl_->format)) {
    throw std::invalid_argument("Audio mixer input format differs from the mixer's");
  }
  std::lock_guard lock(impl_->mutex);
  impl_->inputs.push_back(MixerInput{1.0f, format, input});
}

// A block already being mixed works on its own copy of the list and may still take one frame from
// this buffer.
void AudioMixer::remove_input(const AudioLockBuffer* input) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->inputs, [input](const MixerInput& in) { return in.buffer.get() == input; });
}

std::size_t AudioMixer::input_count() {
  std::lock_guard lock(impl_->mutex);
  return impl_->inputs.size();
}

bool AudioMixer::is_idle() { return impl_->clock() - impl_->produced_until < impl_->two_blocks(); }

void AudioMixer::process() {
  Impl& m = *impl_;
  const std::int64_t elapsed = m.clock() - m.produced_until;
  if (elapsed < m.two_blocks()) {
    return;
  }
  const auto rate = static_cast<std::int64_t>(m.format.sample_rate);
  // Whole blocks only: 50000 microseconds at 48000 Hz are 2400 frames, so 2 blocks.
  const std::int64_t blocks = elapsed * rate / 1000000 / m.block_size;
  for (std::int64_t b = 0; b < blocks; ++b) {
    AudioFrame block = m.mix_block();
    m.output->push(std::move(block));
  }
  // Advances by what was produced rather than to the present, so the remainder counts toward the
  // next call: after 50000 microseconds and 2 blocks, 7334 remain.
  m.produced_until += blocks * (std::int64_t{m.block_size} * 1000000 / rate);
}

// `payloads` must not be empty, since the first one sets the format and length, and `gains` needs
// an entry for each payload. Float sums are not clamped. An unsupported format logs once per
// payload and leaves the result zeroed.
AudioSample AudioMixer::sum(const std::vector<const AudioSample*>& payloads, const std::vector<float>& gains) {
  AudioSample result;
  result.meta = make_audio_meta_data(payloads[0]->meta.format, payloads[0]->meta.sample_count);
  result.data.assign(static_cast<std::size_t>(result.meta.byte_size), 0);
  const Arithmetic kind = arithmetic_of(payloads[0]->meta.format.description);
  for (std::size_t k = 0; k < payloads.size(); ++k) {
    if (kind == Arithmetic::none) {
      get_logger()->error("Audio Mixer Output Info Format Not Supported");
      continue;
    }
    // A longer payload than the first is cut to the result's length.
    const std::size_t bytes = std::min(payloads[k]->data.size(), result.data.size());
    const float gain = gains[k];
    if (kind == Arithmetic::f32) {
      auto* r = reinterpret_cast<float*>(result.data.data());
      const auto* p = reinterpret_cast<const float*>(payloads[k]->data.data());
      for (std::size_t i = 0; i < bytes / sizeof(float); ++i) {
        r[i] = p[i] * gain + r[i];
      }
    } else if (kind == Arithmetic::s16) {
      add_saturating<std::int16_t>(result.data.data(), payloads[k]->data.data(), bytes, gain);
    } else {
      add_saturating<std::uint8_t>(result.data.data(), payloads[k]->data.data(), bytes, gain);
    }
  }
  return result;
}

AudioSplitter::AudioSplitter(const std::shared_ptr<AudioLockBuffer>& input, const AudioFormat& format)
    : input_(input), format_(format) {}

AudioSplitter::~AudioSplitter() = default;

void AudioSplitter::add_output(const std::shared_ptr<AudioLockBuffer>& output, const AudioFormat& format) {
  if (!(format == format_)) {
    throw std::invalid_argument("Audio splitter output format differs from the splitter's");
  }
  std::lock_guard lock(mutex_);
  outputs_.push_back(SplitterOutput{format, output});
}

void AudioSplitter::remove_output(const AudioLockBuffer* output) {
  std::lock_guard lock(mutex_);
  std::erase_if(outputs_, [output](const SplitterOutput& o) { return o.buffer.get() == output; });
}

bool AudioSplitter::is_idle() { return input_->size() == 0; }

void AudioSplitter::process() {
  // Copied so that `mutex_` is free while frames are cloned. With no outputs the input is still
  // drained and its frames are dropped.
  std::vector<SplitterOutput> outputs;
  {
    std::lock_guard lock(mutex_);
    outputs = outputs_;
  }
  auto locked = input_->lock();
  while (!locked->empty()) {
    AudioFrame frame = std::move(locked->front());
    locked->pop_front();
    for (SplitterOutput& out : outputs) {
      AudioFrame copy{frame.meta, frame.payload.cloned()};
      if (!copy.payload) {
        copy.payload = ResourcePtr<AudioSample>(new AudioSample);
      }
      out.buffer->push(std::move(copy));
    }
  }
}

} // namespace ostrel::media
