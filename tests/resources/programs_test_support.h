#pragma once
// Draws the shipped shader programs through the device layer: programs and
// their vertex inputs as "materials.json" lists them, colour and depth
// targets, descriptor sets, meshes, and one recorded pass at a time.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "support/gpu_test.h"

namespace programs_test {

using namespace ostrel;
using namespace ostrel::backend;

using Rgba = std::array<unsigned char, 4>;

struct Program {
  std::shared_ptr<Shader> shader;
  std::vector<InputAttribute> attributes;
};

struct Targets {
  std::shared_ptr<Texture> colour; // RGBA8
  std::shared_ptr<Texture> depth;  // D24S8
  Rgba clear{0, 0, 0, 0};
};

// The two sets of the ambient program: transform, colour, texture-use flags.
struct AmbientSets {
  std::shared_ptr<IDescriptorSet> vertex, pixel;
};

template <class T> std::span<const std::byte> bytes_of(const T& value) { return std::as_bytes(std::span(&value, 1)); }

// Matrix of the pass: column-major floats, as uploaded by the passes.
inline std::span<const std::byte> bytes_of(const glm::mat4& m) { return std::as_bytes(std::span(&m[0][0], 16)); }

class ProgramsTest : public test_support::GpuTest {
protected:
  static constexpr std::uint32_t kSize = 32;

  // The entry `name` of the shipped description file, made into a device shader.
  Program load(const std::string& name);
  // Pipeline as the renderer's cache makes them: one full viewport, no
  // culling, blending off, depth LESS with writes.
  std::shared_ptr<GraphicsPipeline> pipeline(const Program& program, std::uint32_t size = kSize);
  Targets targets(std::uint32_t size = kSize, const Rgba& clear = {0, 0, 0, 0});
  std::shared_ptr<Texture> solid_texture(std::uint32_t width, std::uint32_t height,
                                         const std::function<Rgba(std::uint32_t x, std::uint32_t y)>& pixel);
  std::shared_ptr<Sampler> sampler(bool linear = false);
  // A set for one stage (0 vertex, 1 pixel) at absolute registers.
  std::shared_ptr<IDescriptorSet> descriptor_set(std::int32_t stage);
  // Quad over corners (-1, -1)..(1, 1) of the z = 0 plane split into n x n
  // cells: positions at 0, normals (0, 0, 1) at 2, uvs at 3 (v down from y = 1).
  std::shared_ptr<Mesh> plane(std::uint32_t n = 1);
  AmbientSets ambient_sets(const glm::mat4& transform, const glm::vec4& colour,
                           const std::array<std::uint32_t, 3>& flags = {0, 1, 0});
  static void bind(DeferredContextImpl& c, const AmbientSets& sets);

  // Records one pass into `t` (cleared first when `clear`), with the
  // pipeline's state or `states` in its place, and waits for it.
  void draw(const Targets& t, const std::shared_ptr<GraphicsPipeline>& pipeline,
            const std::optional<TargetStates>& states, bool clear,
            const std::function<void(DeferredContextImpl&)>& record);
  std::unique_ptr<utils::Image> read(const std::shared_ptr<Texture>& texture);
  static Rgba pixel(const utils::Image& image, std::uint32_t x, std::uint32_t y);
};

// The passes' fixed camera projection (tan of 22.5 radians, near 0.1, far
// 100) for a square image, clip depth -1..1.
glm::mat4 camera_projection();

// Per channel within `tolerance`; prints both on failure.
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2);

} // namespace programs_test
