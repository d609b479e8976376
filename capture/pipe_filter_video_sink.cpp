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
    write_target(input.color.front());
  }
  return input;
}

void VideoWriteRelay::write(const std::shared_ptr<Texture>& texture, IFilterCommon& common) {
  if (!reader_) {
    reader_ = std::make_unique<tex_utils::GpuToCpu>(common.get_device());
  }
  tex_utils::GpuToCpu::Images images = reader_->fetch();
  if (!images.empty() && images.front()) {
    utils::Image& image = *images.front();
    media::VideoFrame frame;
    frame.payload = pool_.get_frame(image.meta);
    // The read-back buffer moves into the pooled image: no pixel copy.
    frame.payload->data = std::move(image.data);
    frame.payload->meta = image.meta;
    frame.meta.time_stamp = 0;
    frame.meta.format = image.meta.format;
    sink_->push_frame(std::move(frame));
  }
  reader_->schedule_transfer(texture, size_, 0);
}

VideoWriteSink::VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size)
    : IVideoSinkFilter(size), relay_(std::make_unique<VideoWriteRelay>(sink, size)) {}

VideoWriteSink::~VideoWriteSink() = default;

void VideoWriteSink::write_target(const std::shared_ptr<Texture>& texture) {
  if (!common_) {
    throw std::logic_error("Video write filter used before it joined a pipe");
  }
  relay_->write(texture, *common_);
}

} // namespace ostrel::backend
