#include "capture/pipe_filter_video_sink.h"

#include <algorithm>
#include <stdexcept>

#include "backend/pass_base/camera.h"

namespace ostrel::backend {

IVideoSinkFilter::~IVideoSinkFilter() = default;

void IVideoSinkFilter::init(std::unique_ptr<IFilterCommon>&& common) {
  if (common.get() != common_.get()) {
    common_ = std::move(common);
  }
}

Filter::PassTarget IVideoSinkFilter::process(const Camera& camera, const Screen&, const PassTarget& input) {
  shape_ = std::nullopt;
  if (camera.dimension.width > 0 && camera.dimension.height > 0) {
    shape_ = camera.dimension;
  }
  if (!input.color.empty() && input.color.front()) {
    write_target(input.color.front(), input.shown_at);
  }
  return input;
}

utils::ImgSize fitted_size(const utils::ImgSize& picture, const utils::ImgSize& output) {
  if (picture.width == 0 || picture.height == 0) {
    return output;
  }
  // Compared as products, so that equal shapes keep the output's size exactly.
  if (picture.width * output.height > output.width * picture.height) {
    return {output.width,
            std::max<std::uint64_t>(1, (output.width * picture.height + picture.width / 2) / picture.width)};
  }
  return {std::max<std::uint64_t>(1, (output.height * picture.width + picture.height / 2) / picture.height),
          output.height};
}

namespace {

// `image` centred on black in a pooled picture of `size`.
media::ResourcePtr<utils::Image> centred(const utils::Image& image, const utils::ImgSize& size,
                                         media::VideoFramePool& pool) {
  const utils::ImageMetaData meta(size, image.meta.format, {});
  auto framed = pool.get_frame(meta);
  framed->meta = meta;
  framed->data.assign(static_cast<std::size_t>(meta.byte_size()), 0);
  const std::uint64_t pixel = meta.step / size.width;
  const std::uint64_t left = (size.width - image.meta.size.width) / 2;
  const std::uint64_t top = (size.height - image.meta.size.height) / 2;
  const std::uint64_t row_bytes = image.meta.size.width * pixel;
  for (std::uint64_t y = 0; y < image.meta.size.height; ++y) {
    std::copy_n(image.data.data() + y * image.meta.step, row_bytes,
                framed->data.data() + (top + y) * meta.step + left * pixel);
  }
  return framed;
}

} // namespace

void VideoWriteRelay::write(const std::shared_ptr<Texture>& texture, IFilterCommon& common, std::int64_t shown_at,
                            const std::optional<utils::ImgSize>& shape) {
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
  const bool read = !images.empty() && images.front();
  // Read at a fitted size, a picture is never larger than the output.
  if (read && images.front()->meta.size.width <= size_.width && images.front()->meta.size.height <= size_.height) {
    utils::Image& image = *images.front();
    media::VideoFrame frame;
    if (image.meta.size == size_) {
      frame.payload = pool_.get_frame(image.meta);
      // The read-back buffer moves into the pooled image: no pixel copy.
      frame.payload->data = std::move(image.data);
      frame.payload->meta = image.meta;
    } else {
      frame.payload = centred(image, size_, pool_);
    }
    frame.meta.time_stamp = 0;
    frame.meta.format = frame.payload->meta.format;
    frame.meta.shown_at = read_shown_at;
    sink_->push_frame(std::move(frame));
  }
  // A picture of another shape than the output's would be stretched to it: it is read at the size that fits.
  reader_->schedule_transfer(texture, fitted_size(shape.value_or(texture->views.at(0).meta.size), size_), 0);
  shown_at_.push_back(shown_at);
  // A read that never came back must not make every later picture's time that of an older one.
  while (shown_at_.size() > 4) {
    shown_at_.pop_front();
  }
}

VideoWriteSink::VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size)
    : IVideoSinkFilter(size), relay_(std::make_unique<VideoWriteRelay>(sink, size)) {}

VideoWriteSink::~VideoWriteSink() = default;

void VideoWriteSink::set_output_size(const utils::ImgSize& size) {
  size_ = {std::max<std::uint64_t>(1, size.width), std::max<std::uint64_t>(1, size.height)};
  relay_->set_size(size_);
}

void VideoWriteSink::write_target(const std::shared_ptr<Texture>& texture, std::int64_t shown_at) {
  if (!common_) {
    throw std::logic_error("Video write filter used before it joined a pipe");
  }
  relay_->write(texture, *common_, shown_at, shape_);
}

} // namespace ostrel::backend
