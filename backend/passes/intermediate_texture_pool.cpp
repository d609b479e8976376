/*
 * Lends textures from a list of free ones, creating a texture through the device only when none
 * matches; acquire moves entries to the used list and recycle moves them all back.
 */
#include "backend/passes/intermediate_texture_pool.h"

#include <algorithm>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/map_at.h"

namespace ostrel::backend {

namespace {

bool same_layout(const utils::ImageMetaData& a, const utils::ImageMetaData& b) {
  return a.size == b.size && a.format == b.format && a.steps == b.steps;
}

bool matches(Texture& texture, const TextureDesc& desc) {
  const ImageView& view = vector_at(texture.views, 0);
  return same_layout(view.meta, desc.meta) && texture.target == desc.target && texture.samples == desc.samples;
}

} // namespace

std::shared_ptr<Texture> IntermediateTexturePool::acquire(const TextureDesc& desc) {
  const auto found =
      std::find_if(free_.begin(), free_.end(), [&desc](const auto& texture) { return matches(*texture, desc); });
  if (found != free_.end()) {
    // splice moves the list node itself, so the free textures left behind keep their oldest-first
    // order.
    used_.splice(used_.end(), free_, found);
    return used_.back();
  }
  const auto context = device_->create_immediate_context();
  used_.push_back(context->create_texture("Sample Inter Tex", desc, false));
  return used_.back();
}

// Appending keeps textures that were already free ahead of those just returned.
void IntermediateTexturePool::recycle() { free_.splice(free_.end(), used_); }

} // namespace ostrel::backend
