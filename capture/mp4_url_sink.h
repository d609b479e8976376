#pragma once
// The MP4 recording sink: a media sink with one video stream and one audio
// stream per audio description. Each switch-on makes a new VideoWriter (a new
// take); each switch-off destroys it, which completes the file. Frames are
// written on the pushing thread.
//
// Lock: `writer_lock_` (a single-count semaphore) guards the writer slot while
// it is read or replaced (the state is atomic); the write itself runs after
// the release, so a caller switching the sink off must first wait for its
// pushes (the streamer does).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/mp4_video_writer.h"
#include "frames/lock_buffer.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo {
namespace win {

// What a recording is made of: the path (or streaming address), the video and
// the audio descriptions.
struct WriterInfo {
  std::string path;
  media::VideoInfo video;
  std::vector<media::AudioInfo> audio;
};

using WriterFactory = std::function<std::unique_ptr<VideoWriter>()>;
using WriterGetter = std::function<VideoWriter*()>;

// Where take `take` (from 1) of a recording to `path` goes: the first take and
// every streaming address at `path` itself (the set-up asked before an existing
// file is replaced); a later take never over an existing file, but at the first
// free "<stem>-2<ext>", "<stem>-3<ext>", ... beside it.
std::string take_path(const std::string& path, int take);

// The factory a sink switches on with: RGBA video, 16-bit interleaved stereo
// audio at no more than 160000 bits per second, each take at its take_path.
WriterFactory create_writer_lambda(WriterInfo info);

// F32 planar stereo to 16-bit interleaved stereo, clamped to the 16-bit range;
// 16-bit interleaved stereo is cloned. Any other format: std::invalid_argument
// "Audio Frame Format not supported".
media::AudioFrame convert_frame(const media::AudioFrame& frame);

class UrlSinkStream : public media::IVideoSinkStream {
public:
  UrlSinkStream(const media::VideoInfo& info, WriterGetter writer);
  int get_index() override { return 0; }
  // Writes a flipped, B-G-R-A copy of the frame; false while the sink is off,
  // without a payload or when the writer refuses it. A destination that does
  // not take it raises (the writer's MFError).
  bool write_frame(const media::VideoFrame& frame) override;
  media::VideoInfo video_info() override { return info_; }

private:
  media::VideoInfo info_;
  WriterGetter writer_;
};

class ASinkStream : public media::IAudioSinkStream {
public:
  ASinkStream(int index, const media::AudioInfo& info, WriterGetter writer);
  int get_index() override { return index_; }
  // Converts and writes the frame; false in every case (write errors and
  // unsupported formats raise).
  bool write_frame(const media::AudioFrame& frame) override;
  int samples_per_frame() override { return 1024; }
  media::AudioInfo audio_info() override { return info_; }

private:
  int index_;
  media::AudioInfo info_;
  WriterGetter writer_;
};

class UrlSink : public media::IMediaSink {
public:
  // Throws when the media platform cannot start.
  UrlSink(WriterFactory factory, const media::VideoInfo& video, const std::vector<media::AudioInfo>& audio);
  // Completes the file when on.
  ~UrlSink() override;
  UrlSink(const UrlSink&) = delete;
  UrlSink& operator=(const UrlSink&) = delete;

  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return static_cast<int>(audio_streams_.size()); }
  std::shared_ptr<media::IVideoSinkStream> get_video_stream(unsigned index) override;
  // An index at or past the count: std::out_of_range "invalid vector subscript".
  std::shared_ptr<media::IAudioSinkStream> get_audio_stream(unsigned index) override;
  std::vector<int> get_sink_types() override { return {1}; }
  // 0 switches on (a new writer), anything else off. A writer that cannot be
  // made raises and leaves the sink off.
  bool set_state(const int& state) override;
  int get_state() override { return state_; }

  VideoWriter* current_writer();

private:
  WriterFactory factory_;
  std::unique_ptr<VideoWriter> writer_;
  media::Semaphore writer_lock_{1};
  std::shared_ptr<UrlSinkStream> video_stream_;
  std::vector<std::shared_ptr<ASinkStream>> audio_streams_;
  std::atomic<int> state_{1}; // read by the streamer's threads
};

} // namespace win

// Writes "Win File Sink" to standard output and makes the sink.
std::shared_ptr<win::UrlSink> create_file_sink(std::string_view path, const media::VideoInfo& video,
                                               const std::vector<media::AudioInfo>& audio);
std::shared_ptr<media::IMediaSink> create_file_media_sink(std::string_view path, const media::VideoInfo& video,
                                                          const std::vector<media::AudioInfo>& audio);

} // namespace ostrel::kelvo
