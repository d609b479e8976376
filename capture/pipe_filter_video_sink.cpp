#include "capture/pipe_filter_video_sink.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "backend/pass_base/camera.h"
#include "base/logger.h"
#include "platform/sys/thread_name.h"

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

VideoWriteRelay::~VideoWriteRelay() { close(); }

void VideoWriteRelay::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    reads_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void VideoWriteRelay::set_size(const utils::ImgSize& size) {
  std::lock_guard lock(mutex_);
  size_ = size;
}

void VideoWriteRelay::wait_pushed() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closing_ || (reads_.empty() && !pushing_); });
}

void VideoWriteRelay::write(const std::shared_ptr<Texture>& texture, IFilterCommon& common, std::int64_t shown_at,
                            const std::optional<utils::ImgSize>& shape) {
  if (!reader_) {
    reader_ = std::make_unique<tex_utils::GpuToCpu>(common.get_device());
  }
  utils::ImgSize size;
  {
    std::unique_lock lock(mutex_);
    if (closing_) {
      return;
    }
    // Reads finish in the order they were asked for; a GPU far behind holds the frames here, as waiting for
    // each read in the next frame did.
    changed_.wait(lock, [this] { return closing_ || reads_.size() < 3; });
    size = size_;
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { push_reads(); });
    }
  }
  // A picture of another shape than the output's would be stretched to it: it is read at the size that fits.
  reader_->schedule_transfer(texture, fitted_size(shape.value_or(texture->views.at(0).meta.size), size), 0);
  // The reads are taken in the call that schedules them, so what is taken is this call's picture (none when a
  // rescale had no target).
  std::deque<std::future<tex_utils::GpuToCpu::Images>> taken = reader_->take_reads();
  {
    std::lock_guard lock(mutex_);
    for (auto& images : taken) {
      reads_.push_back({std::move(images), shown_at});
    }
  }
  changed_.notify_all();
}

void VideoWriteRelay::push_reads() {
  platform::set_current_thread_name("read back");
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return closing_ || !reads_.empty(); });
    if (closing_) {
      return;
    }
    Read read = std::move(reads_.front());
    reads_.pop_front();
    pushing_ = true;
    lock.unlock();
    // Waited for in steps, so that a close does not wait for a GPU that never answers. A read made when it is
    // asked for (it maps the copy then) waits inside.
    bool ready = false;
    while (!ready) {
      const std::future_status status = read.images.wait_for(std::chrono::milliseconds(50));
      ready = status != std::future_status::timeout;
      if (!ready) {
        std::lock_guard check(mutex_);
        if (closing_) {
          break;
        }
      }
    }
    if (ready) {
      try {
        tex_utils::GpuToCpu::Images images = read.images.get();
        if (!images.empty() && images.front()) {
          utils::ImgSize size;
          {
            std::lock_guard current(mutex_);
            size = size_;
          }
          push(*images.front(), read.shown_at, size);
        }
      } catch (const std::exception& e) {
        // The frame's picture is lost, not the next ones.
        utils::get_logger()->error("Picture Read Back Failed: {}", e.what());
      }
    }
    lock.lock();
    pushing_ = false;
    changed_.notify_all();
  }
}

void VideoWriteRelay::push(utils::Image& image, std::int64_t shown_at, const utils::ImgSize& size) {
  // Read at a fitted size, a picture is never larger than the output.
  if (image.meta.size.width > size.width || image.meta.size.height > size.height) {
    return;
  }
  media::VideoFrame frame;
  if (image.meta.size == size) {
    frame.payload = pool_.get_frame(image.meta);
    // The read-back buffer moves into the pooled image: no pixel copy.
    frame.payload->data = std::move(image.data);
    frame.payload->meta = image.meta;
  } else {
    frame.payload = centred(image, size, pool_);
  }
  frame.meta.time_stamp = 0;
  frame.meta.format = frame.payload->meta.format;
  frame.meta.shown_at = shown_at;
  sink_->push_frame(std::move(frame));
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
