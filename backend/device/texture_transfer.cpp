/*
 * Moves pixels between GPU textures and CPU images by way of a staging texture, and rebuilds a
 * registered texture at a new size. Reads copy the texture to staging and then extract images;
 * uploads fill staging first and copy it over the texture. With a pool, staging textures are given
 * back after use; without one, they are dropped at the end of the call.
 */
#include "backend/device/texture_transfer.h"

#include "backend/device/check_hr.h"
#include "backend/device/creation_helpers.h"
#include "backend/device/staging_texture.h"

namespace ostrel::backend {

using namespace platform;

std::vector<utils::Image> TextureTransfer::read(std::uint32_t level) {
  const TextureDesc desc = describe_texture(texture_);
  com_ptr<ID3D11Texture2D> staging = pool_ ? pool_->take(desc, false) : make_staging_read_texture(device_, desc);
  copy_resource(context_, staging.get(), texture_);
  // The whole texture has been copied by now; level only selects what is read out. If reading
  // throws, the staging texture is released instead of going back to the pool.
  std::vector<utils::Image> images = StagingReader(staging, device_).read_all(level);
  if (pool_) {
    pool_->give_back(std::move(staging));
  }
  return images;
}

void TextureTransfer::upload(const utils::Image& image) { upload_faces({&image}); }

void TextureTransfer::upload_cube(const std::vector<utils::Image>& faces) {
  std::vector<const utils::Image*> pointers;
  for (const utils::Image& face : faces) {
    pointers.push_back(&face);
  }
  upload_faces(std::move(pointers));
}

void TextureTransfer::upload_faces(std::vector<const utils::Image*> faces) {
  const D3D11_TEXTURE2D_DESC& d = texture_->desc();
  const auto target = faces.size() == 6 ? texture::target_type::cube_map : texture::target_type::texture_2D;
  StagingWriter writer(device_, std::move(faces), target, texture::to_sample_bits(d.SampleDesc.Count), pool_);
  com_ptr<ID3D11Texture2D> staging = writer.create(d.MipLevels > 1);
  copy_resource(context_, texture_, staging.get());
  if (pool_) {
    pool_->give_back(std::move(staging));
  }
}

namespace tex_utils {

std::function<void()> reallocation_task(ID3D11Device* device, TextureManager& textures, std::uint32_t id,
                                        const utils::ImageMetaData& meta) {
  // The registry is captured by reference and the device by pointer, so both must outlive the
  // task; meta is copied. The old description is read when the task runs, not when it is made.
  return [device, &textures, id, meta] {
    D3D11_TEXTURE2D_DESC desc = textures.native(id)->desc();
    desc.Width = static_cast<UINT>(meta.size.width);
    desc.Height = static_cast<UINT>(meta.size.height);
    desc.MipLevels = mip_count(desc.Width, desc.Height);
    com_ptr<ID3D11Texture2D> texture;
    // The new texture starts without the old pixels. It is created before replace is called, so an
    // exception here leaves the registered one in place.
    check_hr(device->CreateTexture2D(&desc, nullptr, texture.put()));
    textures.replace(id, std::move(texture));
  };
}

void reallocate_if_resized(ID3D11Device* device, TextureManager& textures, std::uint32_t id,
                           const utils::ImageMetaData& meta) {
  const D3D11_TEXTURE2D_DESC d = textures.native(id)->desc();
  // Only the size is compared, so a different format in meta alone changes nothing.
  if (d.Width != meta.size.width || d.Height != meta.size.height) {
    reallocation_task(device, textures, id, meta)();
  }
}

} // namespace tex_utils

} // namespace ostrel::backend
