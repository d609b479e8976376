#pragma once
// Decodes a media file on demand: the first video stream converted to a requested pixel format, every audio
// stream as decoded (more than two channels are downmixed to planar float stereo). Pictures are turned upright
// by the stream's display matrix; time stamps count on across joins and restarts of the file's clock. No thread
// of its own; the caller must not read two streams of one reader at the same time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frames/media_interfaces.h"
#include "media/frame_pool.h"

namespace ostrel::media {

class VideoReader {
public:
  // Opens the file; throws with the reader's texts ("Error in Opening Input Format Stream",
  // "Video Stream Not present for source {}", "No Supported Pixel Format", ...). Only a regular file is opened (a
  // FIFO, socket, device or folder is refused unopened), and opening and probing it end after 5 s.
  VideoReader(const std::shared_ptr<VideoFramePool>& video_pool, const std::shared_ptr<AudioFramePool>& audio_pool,
              const std::string& path, const utils::pixel::Format& format);
  ~VideoReader();

  // Empty at the end of the stream.
  std::optional<VideoFrame> read_video_frame();
  std::optional<AudioFrame> read_audio_frame(unsigned index);
  AudioDescription audio_format(unsigned index);
  std::int64_t audio_frame_size(unsigned index);
  std::uint64_t audio_sample_rate(unsigned index);
  std::uint64_t audio_stream_count();
  // The size of the frames handed out (follows resolution changes).
  utils::ImgSize video_size();
  std::optional<std::int64_t> video_frame_count();
  std::optional<std::int64_t> video_duration();
  std::optional<FrameRate> video_frame_rate();
  // Decoding errors skipped so far.
  std::uint64_t skipped_errors();

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// FFmpeg pixel-format number of a program format, -1 when it is none of the eight supported.
int to_av_pixel_format(const utils::pixel::Format& format);

// Sends FFmpeg's warnings and errors to the "media" logger instead of stderr (once per process).
void route_ffmpeg_log();

} // namespace ostrel::media
