#include "capture/pipe_filter_outputs.h"

namespace ostrel::kelvo {

namespace {
media::IVideoSink* first_video_sink(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  if (!streamer) {
    throw std::invalid_argument("Video Recorder needs a streamer");
  }
  return streamer->get_video_sink();
}
} // namespace

ExtWindowFilter::ExtWindowFilter(std::unique_ptr<ExtWindowSink> sink, const utils::ImgSize& size)
    : VideoWriteSink(sink.get(), size), IPipeFilter("Window Ext Filter"), sink_(std::move(sink)) {}

ExtWindowFilter::~ExtWindowFilter() { sink_.reset(); }

std::unique_ptr<ExtWindowFilter> make_ext_window_filter(const utils::ImgSize& size) {
  auto sink = std::make_unique<ExtWindowSink>("Presentation Window", size);
  sink->set_copy_frames(false);
  return std::make_unique<ExtWindowFilter>(std::move(sink), size);
}

RecordFilter::RecordFilter(const std::shared_ptr<media::IMediaStreamer>& streamer, const win::WriterInfo& info)
    : VideoWriteSink(first_video_sink(streamer), info.video.size), IPipeFilter("Video Recorder"), held_(streamer),
      recording_(std::make_pair(info, std::weak_ptr<media::IMediaStreamer>(streamer))) {}

RecordFilter::~RecordFilter() = default;

} // namespace ostrel::kelvo
