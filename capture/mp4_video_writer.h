#pragma once
// One MP4 recording (or stream) being written: an H.264 stream made from
// 32-bit RGB frames and one AAC stream per audio description made from 16-bit
// interleaved PCM, through the platform's sink writer.
//
// Frames arrive prepared by the recording sink: upside down, in B, G, R, A
// order, which is how the sink writer reads RGB32 without a default stride.
// Diagnostics go to standard output and standard error.
//
// Thread rules: write_video and write_audio may run on different threads at
// once; construction and destruction must not overlap any write.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frames/media_interfaces.h"
#include "platform/mf/mf_api.h"

namespace ostrel::kelvo::win {

// Raised when the sink writer returns a failure code.
class MFError : public std::runtime_error {
public:
  MFError(platform::HRESULT code, const std::string& what) : std::runtime_error(what), hr(code) {}
  platform::HRESULT hr;
};

// 100-nanosecond units per frame of `info` (time base = frame_rate_den /
// frame_rate_num seconds); 0 for a zero frame rate.
std::uint64_t video_sample_duration(const media::VideoInfo& info);
// 100-nanosecond units of `samples` sample frames at the info's rate; 0 for a
// zero rate.
std::uint64_t audio_sample_duration(const media::AudioInfo& info, std::uint64_t samples);

class VideoWriter {
public:
  // Creates (or replaces) the file at `path`, or connects to the streaming
  // address, and begins writing. Throws std::invalid_argument for a zero
  // frame rate, size or sample rate; std::runtime_error when the sink writer
  // cannot be made or started or refuses the video stream ("Error in AInfos"
  // / "Error in AInfos Excecption" for a refused audio stream).
  VideoWriter(std::string_view path, const media::VideoInfo& video, const std::vector<media::AudioInfo>& audio);
  // Drains the encoders and completes the file.
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // True when the sample was taken. Stream past the lists: std::out_of_range
  // "invalid vector subscript". A frame of another size than the stream's is
  // refused (false), and so is one in the same frame interval of the stream's
  // rate as the last one taken, unless it is less than half an interval early
  // for the next (then it is timed at the next's start): a recording holds at
  // most its rate in every second. Left-out pictures are counted. A sample the destination did not take (its server
  // went away, its disk is full) raises MFError "Cannot write to <path>: <why>".
  bool write_video(std::uint32_t stream, const media::VideoFrame& frame);
  // Raises MFError on failure (as above), std::invalid_argument for a frame
  // that is not 16-bit interleaved stereo or carries no samples.
  void write_audio(std::uint32_t stream, const media::AudioFrame& frame);

private:
  void open(std::string_view path);
  platform::HRESULT add_video_stream(const media::VideoInfo& info, platform::DWORD* index);
  platform::DWORD add_audio_stream(const media::AudioInfo& info);
  void check_written(platform::HRESULT hr) const;

  std::string path_;
  std::vector<media::VideoInfo> video_infos_;
  std::vector<media::AudioInfo> audio_infos_;
  std::vector<std::uint32_t> video_streams_;
  std::vector<std::uint32_t> audio_streams_;
  std::vector<std::int64_t> last_slot_{-1}; // per video stream: the frame interval of the last picture taken
  std::uint64_t beyond_rate_ = 0;
  platform::com_ptr<platform::IMFSinkWriter> writer_;
};

// 16-bit signed interleaved stereo, the writer's audio input.
media::AudioDescription s16_interleaved_stereo();

} // namespace ostrel::kelvo::win
