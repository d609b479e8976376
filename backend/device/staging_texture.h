#pragma once
// Staging textures filled from images and read back into images. Each
// subresource (level l of face k is l + k x levels) is mapped on its own.
//
// Thread rules: the callers hold the device mutex (the immediate context is used).
#include <cstdint>
#include <vector>

#include "base/image.h"
#include "backend/device/resource_descs.h"
#include "backend/device/staging_pool.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

class StagingWriter {
public:
  // `faces`: 1 image for a 2D target, 6 for a cube.
  StagingWriter(platform::ID3D11Device* device, std::vector<const utils::Image*> faces, texture::target_type target,
                texture::sample_bits samples, StagingPool* pool = nullptr)
      : device_(device), faces_(std::move(faces)), target_(target), samples_(samples), pool_(pool) {}
  // A staging write texture with every level (built from level 0 when
  // `generate_mips`) and face written. Failed map: excpt::MemoryAccessError
  // "Cannot Map Stage Texture". Taken from the pool when one is given.
  platform::com_ptr<platform::ID3D11Texture2D> create(bool generate_mips);

private:
  platform::ID3D11Device* device_;
  std::vector<const utils::Image*> faces_;
  texture::target_type target_;
  texture::sample_bits samples_;
  StagingPool* pool_;
};

class StagingReader {
public:
  // A texture without CPU read access: excpt::InvalidConfigError "Texture Cannot be Read".
  StagingReader(platform::com_ptr<platform::ID3D11Texture2D> texture, platform::ID3D11Device* device);
  // Level past the chain: excpt::InvalidConfigError "Mip Map Level not below mip levels".
  utils::Image read(std::uint32_t level, std::uint32_t slice);
  // Every array slice of `level`, in order.
  std::vector<utils::Image> read_all(std::uint32_t level);

private:
  platform::com_ptr<platform::ID3D11Texture2D> texture_;
  platform::ID3D11Device* device_;
};

} // namespace ostrel::backend
