#pragma once
// The texture registry: native textures by id, handed out as Texture handles
// whose deleter removes the entry.
//
// Lock: `mutex_` guards `entries_` and `next_id_`. Handle deleters run on
// whichever thread drops the last reference and take it too. No native call
// that waits on the GPU is made under it, and no handle is released while it
// is held.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "backend/device/resource_descs.h"
#include "platform/gpu/d3d11_device.h"

namespace ostrel::backend {

// A registry entry: the handle (weak) and its native texture.
struct TexData {
  std::weak_ptr<Texture> texture;
  platform::com_ptr<platform::ID3D11Texture2D> native;
};

class TextureManager {
public:
  explicit TextureManager(platform::ID3D11Device* device) : device_(device) {}
  TextureManager(const TextureManager&) = delete;
  TextureManager& operator=(const TextureManager&) = delete;

  // Registers `native` under a new id (the first is 0) and builds its views.
  std::shared_ptr<Texture> create_texture(std::string_view name, platform::com_ptr<platform::ID3D11Texture2D>&& native);
  // Make the native texture from `desc` (creation helpers), then register it.
  std::shared_ptr<Texture> create_depth_stencil_texture(std::string_view name, const TextureDesc& desc);
  std::shared_ptr<Texture> create_render_target_texture(std::string_view name, const TextureDesc& desc);
  std::shared_ptr<Texture> create_sampled_render_target_texture(std::string_view name, const TextureDesc& desc);

  // Stores `native` under `id` and, while the handle lives, rebuilds its views
  // from it. std::out_of_range "invalid map<K, T> key" for an unknown id.
  void replace(std::uint32_t id, platform::com_ptr<platform::ID3D11Texture2D> native);
  // Drops the entry's native texture, keeping the entry and handle.
  void release_native(std::uint32_t id);
  // The native texture under `id` (null after release_native); out_of_range when unknown.
  platform::com_ptr<platform::ID3D11Texture2D> native(std::uint32_t id) const;
  // The live handle under `id`, empty once it is gone; out_of_range when unknown.
  std::shared_ptr<Texture> handle(std::uint32_t id) const;
  // The live handle under `id`; empty when the id is unknown or its texture gone.
  std::shared_ptr<Texture> find(std::uint32_t id) const;
  bool contains(std::uint32_t id) const;
  std::size_t size() const;

  // Mip count, target, samples and one view per level, from the native
  // description. Array sizes other than 1 and 6: excpt::InvalidConfigError.
  static void build_views(Texture& texture, const platform::D3D11_TEXTURE2D_DESC& desc);

private:
  void erase(std::uint32_t id);

  platform::ID3D11Device* device_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, TexData> entries_;
  std::uint32_t next_id_ = 0;
};

} // namespace ostrel::backend
