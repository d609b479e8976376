#pragma once
// The handles the device hands out: small records with an id that keys the
// native objects in the device's registries. Handles are shared pointers;
// their deleters remove the registry entries.
//
// Thread rules: a Texture's mip count, samples and views change only when its
// native texture is re-created or replaced (uploads of a new size, swap-chain
// resizes), on the thread doing that; readers on other threads must not race
// with such a re-creation.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "base/image.h"

namespace ostrel::backend {

namespace texture {
enum class target_type : std::uint32_t { texture_2D = 0, cube_map = 1 };
// n stands for 2^n samples per pixel.
enum class sample_bits : std::uint32_t {
  one = 0,
  two = 1,
  four = 2,
  eight = 3,
  sixteen = 4,
  thirty_two = 5,
  sixty_four = 6
};
// 2^bits samples; 1 for values outside 0..6.
std::uint32_t sample_count(sample_bits bits);
// 2 -> two ... 64 -> sixty_four; any other count -> one.
sample_bits to_sample_bits(std::uint32_t count);
} // namespace texture

class Texture;

// One mip level of a texture: the level is also the subresource index.
struct ImageView {
  Texture* texture = nullptr;
  std::uint32_t level = 0;
  utils::ImageMetaData meta;
};

class Texture {
public:
  Texture(std::uint32_t id, std::string name) : id(id), name(std::move(name)) {}
  std::uint32_t id;
  std::uint32_t mip_levels = 0;
  std::string name;
  texture::target_type target = texture::target_type::texture_2D;
  texture::sample_bits samples = texture::sample_bits::one;
  // One per mip level, level 0 first.
  std::vector<ImageView> views;
};

class Mesh {
public:
  enum class draw_mode_std : std::uint32_t { points = 0, lines = 1, line_strip = 2, line_loop = 3, triangles = 4 };
  struct Patch {
    std::uint32_t vertices = 0;
  };
  using DrawMode = std::variant<draw_mode_std, Patch>;
  Mesh(std::uint32_t id, DrawMode mode) : id(id), draw_mode(mode) {}
  const DrawMode& get_draw_mode() const { return draw_mode; }
  void set_name(std::string value) { name = std::move(value); }
  std::uint32_t id;
  DrawMode draw_mode;
  std::string name;
};

class Shader {
public:
  explicit Shader(std::uint32_t id) : id(id) {}
  std::uint32_t id;
};

struct SamplerDesc;
class Sampler {
public:
  Sampler(std::uint32_t id, std::function<SamplerDesc()> desc) : id(id), desc_(std::move(desc)) {}
  // The sampler's current description, as last created or updated.
  SamplerDesc get_desc() const;
  std::uint32_t id;

private:
  std::function<SamplerDesc()> desc_;
};

class GraphicsPipeline {
public:
  explicit GraphicsPipeline(std::uint32_t id) : id(id) {}
  std::uint32_t id;
};

} // namespace ostrel::backend
