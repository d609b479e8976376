/*
 * Abstract interfaces through which media sources, players, streamers and sinks exchange frames,
 * with small structs describing what a stream carries. A media source or sink hands out shared
 * stream objects by index; source streams return a status with an optional frame, and sink streams
 * take frames by reference. Above them, a player exposes video and audio sources and a streamer
 * exposes video and audio sinks. Video moves between those by reading and pushing single frames,
 * while audio can travel through an AudioLockBuffer that both ends hold by shared pointer.
 */
#pragma once
// The connection points of the media framework. Virtual slot order is part of the contract.
// Play-state codes: 0 playing, 1 paused, 2 stopped. Source type codes: 0 live, 1 recorded.
// Stream reads run on media pool threads; state, filter and count operations come from the controlling thread.
// Implementations guard their own state.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frames/frame.h"
#include "frames/lock_buffer.h"

namespace ostrel::media {

// A default-constructed result reads as ended with no frame, so an implementation must set the
// status as well as the frame when it has one to give.
template <typename F>
struct StreamReadResult {
  std::int32_t status = 1; // 0 frame, 1 ended, 2 not active / nothing queued
  std::optional<F> frame;
};

struct FrameRate {
  std::int32_t num = 0;
  // Starts at 1 so that dividing an unset rate gives 0 instead of dividing by zero.
  std::int32_t den = 1;
};

// The denominator comes before the numerator here, the reverse of FrameRate, so positional
// initialisation copied from one to the other swaps them.
struct VideoInfo {
  std::uint32_t bit_rate = 0;
  std::uint32_t reserved = 0;
  std::uint32_t frame_rate_den = 1;
  std::uint32_t frame_rate_num = 0;
  utils::ImgSize size;
  utils::pixel::Format format = utils::pixel::rgba8;
};

struct AudioInfo {
  std::uint32_t bit_rate = 0;
  std::uint32_t reserved0 = 0;
  std::uint32_t reserved1 = 0;
  // Only 32 bits wide, while AudioFormat and IAudioStream carry the rate in 64 bits, so filling
  // this field narrows the value.
  std::uint32_t sample_rate = 0;
  AudioDescription description;
};

template <typename F>
class IMediaSourceStream {
public:
  virtual ~IMediaSourceStream() = default;
  virtual int get_index() = 0;
  // Takes the next frame; never throws for "no frame".
  virtual StreamReadResult<F> read_frame() = 0;
};

class IVideoStream : public IMediaSourceStream<VideoFrame> {
public:
  virtual std::optional<std::int64_t> frame_count() = 0;
  virtual utils::ImgSize frame_size() = 0;
  virtual std::optional<std::int64_t> duration() = 0; // microseconds
  virtual std::optional<FrameRate> frame_rate() = 0;
};

class IAudioStream : public IMediaSourceStream<AudioFrame> {
public:
  virtual AudioDescription audio_format() = 0;
  virtual std::int64_t frame_samples() = 0;
  virtual std::uint64_t sample_rate() = 0;
};

// The codes a source's get_source_types reports; a player sizes its buffers by them.
enum SourceType : int {
  live_source = 0,
  recorded_source = 1,
};

class IMediaSource {
public:
  virtual ~IMediaSource() = default;
  virtual int video_stream_count() = 0;
  virtual int audio_stream_count() = 0;
  virtual std::optional<VideoFrame> read_video_frame() = 0;
  virtual std::optional<AudioFrame> read_audio_frame() = 0;
  virtual std::set<int> get_source_types() = 0;
  virtual bool set_state(const int& state) = 0;
  virtual int get_state() = 0;
  virtual std::shared_ptr<IVideoStream> get_video_stream(unsigned index) = 0;
  virtual std::shared_ptr<IAudioStream> get_audio_stream(unsigned index) = 0;
};

} // namespace ostrel::media

namespace ostrel::m_inter {

class Iinput {
public:
  virtual ~Iinput() = default;
  virtual bool mouse_input(int action, int x, int y, int button) = 0;
  virtual bool key_input(int key) = 0;
  virtual void set_response_time(std::chrono::milliseconds time) = 0;
  virtual std::chrono::milliseconds get_response_time() = 0;
};

// Extends the media source of the same name in the media namespace with optional mouse and key
// input; unqualified use inside this namespace means this one.
class IMediaSource : public media::IMediaSource {
public:
  // By default there is no input. The optional can also hold a null pointer, so an engaged result
  // alone does not prove that a handler exists.
  virtual std::optional<Iinput*> input_handler() { return std::nullopt; }
  // Forwards to input_handler, so overriding that one method changes both results.
  virtual std::optional<Iinput*> get_input() { return input_handler(); }
};

} // namespace ostrel::m_inter

namespace ostrel::media {

template <typename F>
class IMediaSinkStream {
public:
  virtual ~IMediaSinkStream() = default;
  virtual int get_index() = 0;
  virtual bool write_frame(const F& frame) = 0;
  // Writes a clone of the payload; the caller's payload is not referenced afterwards.
  virtual bool write_copy(const F& frame) {
    // Filled field by field because copy-constructing the frame would clone too, but cloned()
    // states it openly and its result is moved in, giving one clone. A payload that is null or has
    // no clone function arrives at write_frame as null, so implementations must expect that. The
    // copy dies on return, and a stream that keeps it by copying the Frame clones once more.
    F copy;
    copy.meta = frame.meta;
    copy.payload = frame.payload.cloned();
    return write_frame(copy);
  }
};

class IVideoSinkStream : public IMediaSinkStream<VideoFrame> {
public:
  virtual VideoInfo video_info() = 0;
};

class IAudioSinkStream : public IMediaSinkStream<AudioFrame> {
public:
  virtual int samples_per_frame() = 0;
  virtual AudioInfo audio_info() = 0;
};

class IMediaSink {
public:
  virtual ~IMediaSink() = default;
  virtual int video_stream_count() = 0;
  virtual int audio_stream_count() = 0;
  virtual std::shared_ptr<IVideoSinkStream> get_video_stream(unsigned index) = 0;
  virtual std::shared_ptr<IAudioSinkStream> get_audio_stream(unsigned index) = 0;
  virtual void hook() {}
  virtual std::vector<int> get_sink_types() = 0;
  virtual bool set_state(const int& state) = 0;
  virtual int get_state() = 0;
};

class IVideoSource {
public:
  class IFilter {
  public:
    virtual ~IFilter() = default;
    // Filters the image in place; runs on media pool threads.
    virtual void process(utils::Image& image) = 0;
  };

  virtual ~IVideoSource() = default;
  virtual bool is_playing() = 0;
  virtual bool is_stopped() = 0;
  virtual bool is_paused() = 0;
  virtual void set_flip_vertical(bool flip) = 0;
  // Takes ownership; the returned pointer only observes the filter and dangles once the chain
  // destroys it.
  virtual IFilter* add_filter(std::unique_ptr<IFilter> filter) = 0;
  virtual std::vector<const IFilter*> get_filters() const = 0;
  virtual std::vector<IFilter*> get_filters() = 0;
  virtual std::optional<IFilter*> add_filter(unsigned position, std::unique_ptr<IFilter> filter) = 0;
  // Taking an rvalue reference moves nothing by itself: the caller's pointer is emptied only if
  // the implementation moves from it. The by-value add_filter overloads consume the filter even
  // when they return no value.
  virtual std::optional<IFilter*> insert_filter(unsigned index, std::unique_ptr<IFilter>&& filter) = 0;
  virtual void remove_filter(const IFilter* filter) = 0;
  // A plain literal 0 is ambiguous between this overload and the pointer one, so the first filter
  // is removed with 0u.
  virtual void remove_filter(unsigned index) = 0;
  virtual utils::ImgSize frame_size() = 0;
  virtual utils::pixel::Format pixel_format() = 0;
  virtual void next_frame() = 0;
  virtual std::optional<VideoFrame> read_frame() = 0;
};

class IAudioSource {
public:
  virtual ~IAudioSource() = default;
  virtual bool is_playing() = 0;
  virtual bool is_stopped() = 0;
  virtual bool is_paused() = 0;
  virtual int frame_samples() = 0;
  virtual std::uint64_t sample_rate() = 0;
  virtual AudioDescription audio_description() = 0;
  virtual std::optional<AudioFrame> silent_frame() = 0;
  // Takes the same buffer type as IAudioSink::set_buffer, so one ring can link a source to a sink.
  virtual void set_output(const std::shared_ptr<AudioLockBuffer>& output) = 0;
  virtual std::shared_ptr<AudioLockBuffer> get_output() = 0;
};

class IVideoSink {
public:
  virtual ~IVideoSink() = default;
  virtual bool is_playing() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_stopped() = 0;
  virtual void set_flip_vertical(bool flip) = 0;
  // Taken by value: passing a named frame clones its picture through ResourcePtr, whereas
  // std::move hands the payload over without a copy.
  virtual void push_frame(VideoFrame frame) = 0;
};

class IAudioSink {
public:
  virtual ~IAudioSink() = default;
  virtual bool is_playing() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_stopped() = 0;
  // Taken by reference, so a sink that stores the frame by copying it gets a cloned payload, not a
  // shared one.
  virtual void push_frame(const AudioFrame& frame) = 0;
  virtual void set_buffer(const std::shared_ptr<AudioLockBuffer>& buffer) = 0;
  virtual std::shared_ptr<AudioLockBuffer> get_buffer() = 0;
  virtual void update() = 0;
};

class IMediaPlayer {
public:
  virtual ~IMediaPlayer() = default;
  // The default is an empty weak pointer, so callers must lock it and check the result before use.
  virtual std::weak_ptr<IMediaSource> get_media_source() { return {}; }
  virtual int video_source_count() = 0;
  virtual IVideoSource* get_video_source(unsigned index) = 0;
  virtual int audio_source_count() = 0;
  virtual IAudioSource* get_audio_source(unsigned index) = 0;
  virtual void hook() {}
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool is_playing() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_stopped() = 0;
};

class IMediaStreamer {
public:
  virtual ~IMediaStreamer() = default;
  virtual int audio_sink_count() = 0;
  virtual IVideoSink* get_video_sink() = 0;
  virtual IAudioSink* get_audio_sink(unsigned index) = 0;
  virtual int video_sink_count() = 0;
  virtual int audio_sink_count2() = 0;
  virtual VideoInfo video_info(unsigned index) = 0;
  virtual AudioInfo audio_info(unsigned index) = 0;
  virtual bool set_audio_sink_flag(unsigned index, int value) = 0;
  virtual int audio_sink_flag(unsigned index) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual bool is_playing() = 0;
  virtual bool is_paused() = 0;
  virtual bool is_stopped() = 0;
  // Called once, on a media worker, when the sink failed to take frames (its server went away, its disk is
  // full) and the streamer stopped itself; the text says why.
  virtual void set_failure_handler(std::function<void(const std::string&)> handler) { (void)handler; }
};

// std::out_of_range "invalid vector subscript" unless index < size.
inline void check_index(std::size_t index, std::size_t size) {
  // With size 3, index 2 passes and 3 throws; with size 0 every index throws. A negative int
  // converts to a huge std::size_t and is rejected too.
  if (index >= size) {
    throw std::out_of_range("invalid vector subscript");
  }
}

} // namespace ostrel::media
