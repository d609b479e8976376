#pragma once
// A media file as a source: one video stream and the file's audio streams, decoded on demand in the reading
// thread. Stop rewinds by building a new reader.
// Locks: `mutex_` guards the state and the reader replacement, then each stream wrap's own mutex (always in that
// order: source, video wraps, audio wraps).

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "media/video_reader.h"

namespace ostrel::media {

// The source of a media file whose video frames are converted to `format` (one of the eight reader formats).
std::unique_ptr<IMediaSource> create_media_source_from_file(std::string_view path, const utils::pixel::Format& format);

class VideoStreamWrap;
class AudioStreamWrap;

class VideoReaderWrap : public IMediaSource {
public:
  using Factory = std::function<std::unique_ptr<VideoReader>(const std::shared_ptr<VideoFramePool>&,
                                                             const std::shared_ptr<AudioFramePool>&)>;
  explicit VideoReaderWrap(Factory factory);
  ~VideoReaderWrap() override;

  int video_stream_count() override;
  int audio_stream_count() override;
  std::optional<VideoFrame> read_video_frame() override;
  std::optional<AudioFrame> read_audio_frame() override;
  std::set<int> get_source_types() override { return {live_source}; }
  // Always true. A stop whose new reader cannot be built keeps the old one and rethrows.
  bool set_state(const int& state) override;
  int get_state() override;
  std::shared_ptr<IVideoStream> get_video_stream(unsigned index) override;
  std::shared_ptr<IAudioStream> get_audio_stream(unsigned index) override;

private:
  std::shared_ptr<VideoFramePool> video_pool_;
  std::shared_ptr<AudioFramePool> audio_pool_;
  Factory factory_;
  std::unique_ptr<VideoReader> reader_;
  int state_ = 2;
  std::vector<std::shared_ptr<VideoStreamWrap>> video_;
  std::vector<std::shared_ptr<AudioStreamWrap>> audio_;
  std::mutex mutex_;
};

} // namespace ostrel::media
