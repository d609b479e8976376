#pragma once
// Filling textures with known pixels and reading them back, for the copy
// tests.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "support/gpu_test.h"

namespace copies_test {

using namespace ostrel;
using namespace ostrel::backend;
using Rgba = std::array<std::uint8_t, 4>;

// A w x h 8-bit RGBA texture holding `image` (or nothing when null).
std::shared_ptr<Texture> colour_texture(ImmediateContextImpl& ctx, const std::string& name, std::uint32_t w,
                                        std::uint32_t h, const utils::Image* image = nullptr);
// A w x h 8-bit RGBA image, every pixel `colour`.
utils::Image solid(std::uint32_t w, std::uint32_t h, Rgba colour);
// Pixel (x, y) of an 8-bit RGBA image.
Rgba rgba_at(const utils::Image& image, std::uint64_t x, std::uint64_t y);
// True when every pixel of `image` is within `tolerance` of `colour` per channel.
::testing::AssertionResult all_pixels_near(const utils::Image& image, Rgba colour, int tolerance = 0);

} // namespace copies_test
