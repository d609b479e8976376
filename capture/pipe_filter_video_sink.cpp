#include "capture/pipe_filter_video_sink.h"

#include <stdexcept>

namespace ostrel::backend {

IVideoSinkFilter::~IVideoSinkFilter() = default;

void IVideoSinkFilter::init(std::unique_ptr<IFilterCommon>&& common) {
  if (common.get() != common_.get()) {
    common_ = std::move(common);
  }
}

Filter::PassTarget IVideoSinkFilter::process(const Camera&, const Screen&, const PassTarget& input) {
  if (!input.color.empty() && input.color.front()) {
    write_target(input.color.front(), input.shown_at);
  }
  return input;
}

void VideoWriteRelay::write(const std::shared_ptr<Texture>& texture, IFilterCommon& common, std::int64_t shown_at) {
  if (!reader_) {
    reader_ = std::make_unique<tex_utils::GpuToCpu>(common.get_device());
  }
  tex_utils::GpuToCpu::Images images = reader_->fetch();
  // Reads finish in the order they were asked for, one per call (a rescaled one a call later).
  std::int64_t read_shown_at = 0;
  if (!images.empty() && !shown_at_.empty()) {
    read_shown_at = shown_at_.front();
    shown_at_.pop_front();
  }
  if (!images.empty() && images.front()) {
    utils::Image& image = *images.front();
    media::VideoFrame frame;
    frame.payload = pool_.get_frame(image.meta);
    // The read-back buffer moves into the pooled image: no pixel copy.
    frame.payload->data = std::move(image.data);
    frame.payload->meta = image.meta;
    frame.meta.time_stamp = 0;
    frame.meta.format = image.meta.format;
    frame.meta.shown_at = read_shown_at;
    sink_->push_frame(std::move(frame));
  }
  reader_->schedule_transfer(texture, size_, 0);
  shown_at_.push_back(shown_at);
  // A read that never came back must not make every later picture's time that of an older one.
  while (shown_at_.size() > 4) {
    shown_at_.pop_front();
  }
}

VideoWriteSink::VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size)
    : IVideoSinkFilter(size), relay_(std::make_unique<VideoWriteRelay>(sink, size)) {}

VideoWriteSink::~VideoWriteSink() = default;

void VideoWriteSink::write_target(const std::shared_ptr<Texture>& texture, std::int64_t shown_at) {
  if (!common_) {
    throw std::logic_error("Video write filter used before it joined a pipe");
  }
  relay_->write(texture, *common_, shown_at);
}

} // namespace ostrel::backend
