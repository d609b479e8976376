#pragma once
// The render graph's textures by id: transient ones as descriptions until
// compilation hands over pooled textures, imported ones held from the start.
// Used by the thread that builds, compiles and executes its graph; no lock.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "backend/device/resource_handles.h"
#include "backend/pass_base/render_graph_records.h"
#include "base/image.h"

namespace ostrel::backend {

class TextureManager;

// What a graph texture holds; colour and depth textures never share a pool slot.
enum DepthKind : std::uint32_t {
  depth_kind_colour = 0,
  depth_kind_depth = 1,
  depth_kind_depth_stencil = 2,
};

// What a graph texture is: its layout, target, DepthKind and samples. Pooled
// textures are shared only between equal descriptions.
struct GraphTextureDesc {
  utils::ImageMetaData meta;
  texture::target_type target_type = texture::target_type::texture_2D;
  std::uint32_t depth_kind = depth_kind_colour;
  texture::sample_bits samples = texture::sample_bits::one;
};

// Layouts compare by size, format, row steps and plane count; the derived first step is left out.
bool same_layout(const utils::ImageMetaData& a, const utils::ImageMetaData& b);
bool operator==(const GraphTextureDesc& a, const GraphTextureDesc& b);

// Colour, or depth / depth-stencil for the depth and depth-with-stencil pixel types.
std::uint32_t depth_kind_of(const utils::pixel::Format& format);

class GraphTextureRegistry {
public:
  struct Entry {
    std::uint32_t id = 0;
    std::string name;
    bool transient = false;
    GraphTextureDesc desc;
  };
  using TextureMap = std::map<std::uint32_t, std::shared_ptr<Texture>>;

  explicit GraphTextureRegistry(TextureManager& textures) : textures_(&textures) {}

  // Enters a texture that compilation will allocate.
  ResourceToken create(const std::string& name, const GraphTextureDesc& desc);
  // Enters an existing texture, described from the device's record of it. Unknown texture:
  // std::out_of_range "invalid map<K, T> key"; no image views: "invalid vector subscript".
  ResourceToken import_texture(const std::shared_ptr<Texture>& texture);
  // The texture behind the token's id; std::out_of_range "invalid map<K, T> key" when there is none yet.
  std::shared_ptr<Texture> get_texture(const ResourceToken& token) const;
  // Replaces the transient textures with `textures`, which is left empty.
  void set_transient_textures(TextureMap&& textures);
  // Empties everything; ids start at 1 again.
  void reset();

  const std::map<std::uint32_t, Entry>& entries() const { return entries_; }

private:
  TextureManager* textures_;
  std::map<std::uint32_t, Entry> entries_;
  TextureMap transient_;
  TextureMap imported_;
  std::uint32_t counter_ = 0;
};

} // namespace ostrel::backend
