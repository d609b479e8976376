#pragma once
// Draws one mesh through the device layer with the built-in programs and
// reads the targets back: a device on the preferred adapter (lavapipe here),
// meshes of 3-float positions and 2-float texture coordinates, and one draw
// into a colour target with an optional depth target.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "support/gpu_test.h"

namespace shaders_test {

using namespace ostrel;
using namespace ostrel::backend;

using Positions = std::vector<std::array<float, 3>>;
using TexCoords = std::vector<std::array<float, 2>>;
using Matrix = std::array<float, 16>; // the 64 bytes a constant buffer receives

inline constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Draw {
  std::string vertex;
  std::string pixel;
  std::shared_ptr<Mesh> mesh;
  std::vector<std::shared_ptr<IDescriptorSet>> sets;
  std::shared_ptr<Texture> colour;
  std::shared_ptr<Texture> depth; // none when null; then no depth test
  std::array<float, 4> clear_colour{0, 0, 0, 0};
  float clear_depth = 1.0f;
};

class ShaderRenderTest : public test_support::GpuTest {
protected:
  // Positions at mesh location 0, texture coordinates at location 3, one
  // triangle per three indices.
  std::shared_ptr<Mesh> make_mesh(const Positions& positions, const TexCoords& uvs,
                                  const std::vector<std::array<std::uint32_t, 3>>& triangles);
  // The quad with corners (-1, 1), (1, 1), (1, -1), (-1, -1) at depth `z`
  // carrying `uv_min` at the top-left and `uv_max` at the bottom-right.
  std::shared_ptr<Mesh> make_quad(float z = 0.0f, std::array<float, 2> uv_min = {0, 0},
                                  std::array<float, 2> uv_max = {1, 1});
  std::shared_ptr<Texture> make_texture(std::uint32_t w, std::uint32_t h, const utils::pixel::Format& format);
  // A set holding `bytes` as constant buffer `slot` of `stage` (0 vertex, 1 pixel).
  std::shared_ptr<IDescriptorSet> constants(std::int32_t stage, std::uint32_t slot, const void* bytes,
                                            std::size_t size);
  // Records the draw with the program pair and the input layout the passes
  // use (POSITION from location 0, TEXCOORD from location 3), submits it and
  // waits. Fails the test when the device yields no shader.
  void draw(const Draw& d);
  std::unique_ptr<utils::Image> read(const std::shared_ptr<Texture>& texture);
};

using test_support::pixel_at;
float float_at(const utils::Image& image, std::uint64_t x, std::uint64_t y, std::uint32_t channel = 0);

} // namespace shaders_test
