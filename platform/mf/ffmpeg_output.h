#pragma once
// The back of the sink-writer stand-in, in FFmpeg terms: one output (a file or
// a streaming URL) with H.264 video streams encoded by libx264 and AAC audio
// streams encoded by FFmpeg's own encoder.
//
// Containers: rtmp:// and rtmps:// go out as FLV, srt:// and udp:// as MPEG-TS,
// everything else is a fragmented MP4 file (header first, then a fragment per
// key frame and at least one a second), which stays playable up to its last
// whole fragment when the process dies.
//
// Pictures are converted on the writing thread and encoded on a thread of
// their stream's own, beside it, through a queue of less than 100 ms of them;
// the encoder holds back no more than half a second of pictures at the rate
// they really come (fewer frame threads and less look-ahead when they come
// slowly). No stream has reordered (B) pictures.
//
// Thread rules: streams are added and `begin`/`finish` called by one thread
// with no write running; `write_video` and `write_audio` may run on different
// threads at once (each stream has its own lock, the muxer one more).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel::platform::ffmpeg {

struct VideoParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps_num = 0; // frames per second = fps_num / fps_den
  std::uint32_t fps_den = 0;
  std::uint32_t bit_rate = 0;  // bits per second, 0 for the encoder's default
  std::uint32_t profile = 100; // 100 High, 77 Main, 66 Baseline: the first one tried
  std::uint32_t gop = 0;       // frames from key frame to key frame, 0 for two seconds' worth
};

struct AudioParams {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bit_rate = 0;
};

class Output {
public:
  // Opens `url` for writing (a file is created or truncated; a stream
  // connects). Throws std::runtime_error with FFmpeg's text on failure.
  explicit Output(const std::string& url);
  // Without `finish` the output is closed as it stands.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Adds an encoder and returns its stream number. The profile falls back
  // High -> Main -> Baseline; odd sizes are cut to even ones. Throws
  // std::invalid_argument for sizes, rates or channel counts the encoders
  // cannot take, std::runtime_error when no profile opens.
  std::uint32_t add_video(const VideoParams& params);
  std::uint32_t add_audio(const AudioParams& params);
  // The H.264 profile the video stream opened with (100, 77 or 66).
  std::uint32_t video_profile(std::uint32_t stream) const;
  // Writes the container header. Throws std::runtime_error.
  void begin();

  // One BGRA picture of the stream's size, |stride| bytes per row: with a
  // positive stride the buffer holds the top row first, with a negative one
  // the bottom row first. Time in 100-nanosecond units. A picture whose time does not come after the
  // previous one is dropped (counted). The picture is converted, then queued for the encoder: the call
  // waits while the queue is full. False on encoder or muxer errors (an error of an earlier picture's
  // encoding shows at the next call).
  bool write_video(std::uint32_t stream, const std::uint8_t* pixels, std::size_t length, std::int64_t stride,
                   std::int64_t time);
  // Interleaved signed 16-bit samples; `frames` sample frames. Samples go out
  // at their time: a gap after the samples before is filled with silence, an
  // overlap is cut from the front (up to 20 ms either way is taken as jitter).
  bool write_audio(std::uint32_t stream, const std::int16_t* samples, std::size_t frames, std::int64_t time);
  // Drops audio held for the next whole encoder frame.
  void discard_pending(std::uint32_t stream);
  // Drains every encoder, writes the remaining packets and the trailer, and
  // closes the output. False when any of it failed; later calls do nothing.
  // A file removed from its path while it was written (its folder deleted)
  // fails every write from the moment that is noticed (within a quarter of a
  // second; `write_error` says so and where the file is kept), and its bytes
  // are copied out at the close to the nearest writable folder above where it
  // was (else the temporary folder).
  bool finish();

  // The container name ("mp4", "flv", "mpegts").
  std::string container() const;
  // Why the destination first refused a packet ("Broken pipe", "No space
  // left on device"); empty while every packet went out.
  std::string write_error() const;
  // Pictures dropped for repeated times. (An MP4's pictures timed before the sound the muxer started from,
  // which came more than 10 s after it, are moved to that start, never dropped.)
  std::uint64_t dropped_pictures() const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// True for the streaming addresses (rtmp://, rtmps://, srt://, udp://); every
// other destination is a file path, whatever it looks like.
bool is_stream(const std::string& url);
// The container a destination is written as.
std::string container_for(const std::string& url);

} // namespace ostrel::platform::ffmpeg
