#pragma once
// Synchronous texture transfers through staging textures, and the
// re-creation of a texture at a new size.
//
// Thread rules: TextureTransfer runs under the device mutex (the caller's).
#include <cstdint>
#include <functional>
#include <vector>

#include "base/image.h"
#include "backend/device/staging_pool.h"
#include "backend/device/texture_manager.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

class TextureTransfer {
public:
  TextureTransfer(platform::ID3D11Texture2D* texture, platform::ID3D11Device* device,
                  platform::ID3D11DeviceContext* context, StagingPool* pool = nullptr)
      : texture_(texture), device_(device), context_(context), pool_(pool) {}
  // One image per array slice of `level`.
  std::vector<utils::Image> read(std::uint32_t level);
  // Level 0 from the image(s); further levels point-sampled when the texture has them.
  void upload(const utils::Image& image);
  void upload_cube(const std::vector<utils::Image>& faces);

private:
  void upload_faces(std::vector<const utils::Image*> faces);

  platform::ID3D11Texture2D* texture_;
  platform::ID3D11Device* device_;
  platform::ID3D11DeviceContext* context_;
  StagingPool* pool_;
};

namespace tex_utils {
// A task that re-creates the native texture of `id` at the size of `meta`
// with a full mip chain (the rest of its description kept) and replaces it in
// the registry, rebuilding the handle's views. Failures through check_hr.
std::function<void()> reallocation_task(platform::ID3D11Device* device, TextureManager& textures, std::uint32_t id,
                                        const utils::ImageMetaData& meta);
// Runs reallocation_task at once when the native texture's size differs from `meta`'s.
void reallocate_if_resized(platform::ID3D11Device* device, TextureManager& textures, std::uint32_t id,
                           const utils::ImageMetaData& meta);
} // namespace tex_utils

} // namespace ostrel::backend
