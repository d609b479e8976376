#include "backend/passes/screen_texture_copier.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/swap_chain.h"

namespace ostrel::backend {

void wait_and_delete_future(std::future<void>* job) {
  const std::unique_ptr<std::future<void>> owned(job);
  if (owned && owned->valid()) {
    owned->get();
  }
}

void copy_same_size(const std::shared_ptr<IDeviceContext<1>>& context, const std::shared_ptr<Texture>& src,
                    const std::shared_ptr<Texture>& dst) {
  const ImageView& from = vector_at(src->views, 0);
  const ImageView& to = vector_at(dst->views, 0);
  const utils::ImgSize& a = from.meta.size;
  const utils::ImgSize& b = to.meta.size;
  if (a.width != b.width || a.height != b.height) {
    throw std::invalid_argument(fmt::format("Def Copy Src {} View Dim {}, {} and Dst {} View Dim {}, {} Doesn't match",
                                            src->name, a.width, a.height, dst->name, b.width, b.height));
  }
  // Completes with the context's submission.
  context->copy_image_view(from, to);
}

void ScreenTextureCopier::JobDeleter::operator()(std::future<void>* job) const noexcept {
  try {
    wait_and_delete_future(job);
  } catch (const std::exception& e) {
    get_logger()->error("{}", e.what());
  }
}

ScreenTextureCopier::ScreenTextureCopier(Device& device) : device_(device), copy_pass_(device) {}

void ScreenTextureCopier::wait() {
  copy_pass_.execute();
  if (pending_ && pending_->valid()) {
    pending_->get();
  }
}

void ScreenTextureCopier::copy_colour(const std::function<std::shared_ptr<Texture>()>& colour_output,
                                      const std::shared_ptr<ISwapChain>& swap_chain) {
  // The last copies have normally long finished: a frame starts only once the one two back has.
  wait();
  const std::shared_ptr<Texture> colour = colour_output();
  if (!colour) {
    return;
  }
  const auto [width, height] = swap_chain->size();
  const std::shared_ptr<Texture> back_buffer = swap_chain->get_back_buffer();
  // A picture of the back buffer's size and format needs no stretch: it is copied straight in.
  const utils::ImageMetaData& from = vector_at(colour->views, 0).meta;
  stretched_ =
      from.size != utils::ImgSize{width, height} || from.format != vector_at(back_buffer->views, 0).meta.format;
  if (stretched_) {
    copy_pass_.copy_resized(colour, utils::ImgSize{width, height});
  }
  // Runs after the rescale: the device's jobs run in the order they are submitted.
  const std::shared_ptr<IDeviceContext<1>> context = device_.create_deferred_context();
  context->begin();
  copy_same_size(context, stretched_ ? copy_pass_.target() : colour, back_buffer);
  context->end();
  std::future<void> job = context->submit();
  pending_.reset(new std::future<void>());
  *pending_ = std::move(job);
}

} // namespace ostrel::backend
