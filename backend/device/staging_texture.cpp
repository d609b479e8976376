/*
 * Moves image data into and out of staging textures, one mapped subresource at a time. The writer
 * obtains a texture, from the pool if it has one, and fills it level by level and face by face.
 * The reader maps one level of one slice and copies it to a new image. Neither gives its texture
 * back to the pool; that is left to the caller.
 */
#include "backend/device/staging_texture.h"

#include "backend/device/check_hr.h"
#include "backend/device/creation_helpers.h"
#include "backend/device/excpt.h"
#include "backend/device/image_copies.h"
#include "backend/device/log_throw.h"
#include "backend/device/mip_map.h"
#include "backend/device/pixel_formats.h"

namespace ostrel::backend {

using namespace platform;

com_ptr<ID3D11Texture2D> StagingWriter::create(bool generate_mips) {
  // Face 0 describes the whole texture, so the other faces must share its layout; with no faces,
  // at() throws.
  TextureDesc desc{static_cast<std::uint8_t>(generate_mips ? 1 : 0), faces_.at(0)->meta, target_, samples_};
  com_ptr<ID3D11Texture2D> staging = pool_ ? pool_->take(desc, true) : make_staging_write_texture(device_, desc);
  com_ptr<ID3D11DeviceContext> context;
  device_->GetImmediateContext(context.put());
  const UINT levels = staging->desc().MipLevels;
  const UINT faces = std::min<UINT>(staging->desc().ArraySize, static_cast<UINT>(faces_.size()));
  for (UINT level = 0; level < levels; ++level) {
    for (UINT face = 0; face < faces; ++face) {
      // With 3 levels, level 1 of face 2 is 1 + 2 * 3 = 7.
      const UINT sub = level + face * levels;
      D3D11_MAPPED_SUBRESOURCE mapped{};
      if (FAILED(context->Map(staging.get(), sub, D3D11_MAP_WRITE, 0, &mapped))) {
        log_throw<excpt::MemoryAccessError>("Cannot Map Stage Texture");
      }
      if (level == 0) {
        copy_image_to_mapped(*faces_[face], mapped);
      } else {
        const utils::Image mip = mip_image(*faces_[face], level);
        copy_image_to_mapped(mip, mapped);
      }
      context->Unmap(staging.get(), sub);
    }
  }
  return staging;
}

StagingReader::StagingReader(com_ptr<ID3D11Texture2D> texture, ID3D11Device* device)
    : texture_(std::move(texture)), device_(device) {
  if (!(texture_->desc().CPUAccessFlags & D3D11_CPU_ACCESS_READ)) {
    log_throw<excpt::InvalidConfigError>("Texture Cannot be Read");
  }
}

utils::Image StagingReader::read(std::uint32_t level, std::uint32_t slice) {
  const D3D11_TEXTURE2D_DESC& d = texture_->desc();
  // Checked first because a level past the chain would land in the next slice: with 3 levels,
  // level 3 of slice 0 is subresource 3, which is level 0 of slice 1.
  if (level >= d.MipLevels) {
    log_throw<excpt::InvalidConfigError>("Mip Map Level not below mip levels");
  }
  com_ptr<ID3D11DeviceContext> context;
  device_->GetImmediateContext(context.put());
  const UINT sub = level + slice * d.MipLevels;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  check_hr(context->Map(texture_.get(), sub, D3D11_MAP_READ, 0, &mapped));
  utils::Image image(mip_size({d.Width, d.Height}, level), from_dxgi_format(d.Format));
  // The result is kept until after Unmap, so a failed copy does not leave the subresource mapped.
  const bool copied = copy_mapped_to_image(mapped, image);
  context->Unmap(texture_.get(), sub);
  if (!copied) {
    log_throw<excpt::MemoryAccessError>("Copy Mapped Error");
  }
  return image;
}

std::vector<utils::Image> StagingReader::read_all(std::uint32_t level) {
  std::vector<utils::Image> images;
  for (UINT slice = 0; slice < texture_->desc().ArraySize; ++slice) {
    images.push_back(read(level, slice));
  }
  return images;
}

} // namespace ostrel::backend
