#pragma once
// Frames: metadata plus a reference-counted payload that carries its own clone function.
// A frame is used by one thread at a time; payload reference counts are atomic, so the last release (and the
// return of a pooled buffer) may happen on any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/image.h"

namespace ostrel::media {

struct AudioDescription {
  std::int32_t layout = 0; // 0 mono, 1 stereo
  std::int32_t bytes_per_sample_frame = 0;
  std::int32_t channel_count = 0;
  std::uint8_t is_float = 0;
  std::uint8_t is_signed = 0;
  std::array<std::uint8_t, 16> bits{};
  std::uint64_t bits_count = 0;
  std::uint8_t planar = 0;
};

// Field-wise equality; bits entries beyond bits_count are not compared.
bool operator==(const AudioDescription& a, const AudioDescription& b);

struct AudioFormat {
  AudioDescription description;
  std::uint64_t sample_rate = 0;
};

// Description fields and sample rate.
bool operator==(const AudioFormat& a, const AudioFormat& b);

struct AudioMetaData {
  AudioFormat format;
  std::uint64_t byte_size = 0;
  std::uint64_t sample_count = 0;
};

// Pool-key equality: the format and byte size; the sample count is not compared.
bool operator==(const AudioMetaData& a, const AudioMetaData& b);

template <typename Storage> struct BasicAudioSample {
  Storage data;
  AudioMetaData meta;
};
using AudioSample = BasicAudioSample<std::vector<unsigned char>>;

AudioFormat make_audio_format(const AudioDescription& description, const std::uint64_t& sample_rate);
AudioMetaData make_audio_meta_data(const AudioFormat& format, std::uint64_t sample_count);

// The common format of the players' audio: planar 32-bit float stereo at 48,000 Hz.
AudioDescription planar_float_stereo();
inline constexpr std::uint64_t common_sample_rate = 48000;
AudioFormat common_audio_format();

// Video pool-key equality: size, format, plane count and row steps.
bool same_image_layout(const utils::ImageMetaData& a, const utils::ImageMetaData& b);

template <typename T> class ResourcePtr {
public:
  using CloneFn = std::function<ResourcePtr<T>(const T*)>;

  ResourcePtr() = default;
  explicit ResourcePtr(T* raw) : resource(raw) {}
  template <typename Deleter>
  ResourcePtr(T* raw, Deleter deleter, CloneFn clone_fn)
      : resource(raw, std::move(deleter)), clone(std::move(clone_fn)) {}

  ResourcePtr(ResourcePtr&&) noexcept = default;
  ResourcePtr& operator=(ResourcePtr&&) noexcept = default;
  // A copy never shares the buffer: it is the clone, or a null payload when there is no clone function.
  ResourcePtr(const ResourcePtr& other) : ResourcePtr(other.cloned()) {}
  ResourcePtr& operator=(const ResourcePtr& other) {
    if (this != &other) {
      *this = other.cloned();
    }
    return *this;
  }

  ResourcePtr cloned() const {
    if (!clone || !resource) {
      return ResourcePtr(static_cast<T*>(nullptr));
    }
    return clone(resource.get());
  }
  T* get() const { return resource.get(); }
  T* operator->() const { return resource.get(); }
  T& operator*() const { return *resource; }
  explicit operator bool() const { return static_cast<bool>(resource); }

  std::shared_ptr<T> resource;
  CloneFn clone;
};

// Clone policy of unpooled buffers: a new heap object with the same bytes and metadata.
template <typename T, typename Deleter = std::default_delete<T>> struct DefaultClone {
  static ResourcePtr<T> make(T* raw) {
    return ResourcePtr<T>(raw, Deleter{}, [](const T* src) { return make(new T(*src)); });
  }
};

struct VideoFrameMetaData {
  std::int64_t time_stamp = 0;
  utils::pixel::Format format = utils::pixel::rgba8;
  // Steady-clock microseconds at which the scene the picture shows was taken (a rendered picture reaches its
  // sink frames later); 0 when not known.
  std::int64_t shown_at = 0;
};

struct AudioFrameMetaData {
  std::int64_t time_stamp = 0;
  AudioDescription description;
};

template <typename Meta, typename Payload> struct Frame {
  Meta meta;
  ResourcePtr<Payload> payload;
};

using VideoFrame = Frame<VideoFrameMetaData, utils::Image>;
using AudioFrame = Frame<AudioFrameMetaData, AudioSample>;

// Duration of an audio payload in microseconds, 0 without payload or rate.
std::int64_t audio_duration_us(const AudioSample& sample);

} // namespace ostrel::media
