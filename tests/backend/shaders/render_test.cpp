// The built-in programs drawn through the device layer: where the vertex
// programs put a vertex, the colour the pick and draw programs write, and
// what the copy programs carry from a source texture into colour and depth.
#include <cstring>
#include <functional>
#include <optional>

#include "backend/shaders/copy_shaders.h"
#include "backend/shaders/draw_shaders.h"
#include "backend/shaders/pick_shaders.h"
#include "shader_render.h"

namespace shaders_test {
namespace {

namespace px = utils::pixel;

using Colour = std::array<float, 4>;

class ColourProgramTest : public ShaderRenderTest {
protected:
  std::shared_ptr<IDescriptorSet> colour_set(const Colour& c) { return constants(1, 0, c.data(), sizeof(Colour)); }
};

// The pick and draw vertex programs take the position as the row vector
// (x, y, z, 1) times the matrix whose rows are the buffer's four groups of
// four floats. A quad of half-width `reach` around (1, 2, 3) must land as the
// 2 x 2 block of pixels around the pixel corner where that vertex lands, at
// the vertex's depth.
using PickDrawVertex = ColourProgramTest;

TEST_F(PickDrawVertex, PositionIsTheRowVectorTimesTheMatrix) {
  struct Case {
    const char* name;
    Matrix mvp;
    float reach; // input units giving one pixel of reach on the 20 x 20 target
    std::uint32_t corner_x, corner_y;
    float depth;
  };
  const Case cases[] = {
      // (1, 2, 3, 1) scaled by w = 5: (0.2, 0.4, 0.6) after the divide.
      {"identity rows", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5}, 0.5f, 12, 6, 0.6f},
      // The last row is added: (1 + 5, 2 + 6, 3 + 7, 20) = (0.3, 0.4, 0.5) after the divide.
      {"last row added", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 20}, 2.0f, 13, 6, 0.5f},
  };
  const std::pair<const char*, std::function<std::string()>> programs[] = {{"pick", pickup_vertex_shader_bytecode},
                                                                           {"draw", draw::draw_vertex_shader_bytecode}};
  for (const auto& [program, vertex] : programs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ", " + c.name);
      const float r = c.reach;
      Draw d;
      d.vertex = vertex();
      d.pixel = draw::draw_pixel_shader_bytecode();
      d.mesh = make_mesh({{1 - r, 2 + r, 3}, {1 + r, 2 + r, 3}, {1 + r, 2 - r, 3}, {1 - r, 2 - r, 3}},
                         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {2, 3, 0}});
      d.sets = {constants(0, 0, c.mvp.data(), sizeof(Matrix)), colour_set({1, 1, 1, 1})};
      d.colour = make_texture(20, 20, px::rgba8);
      d.depth = make_texture(20, 20, px::depth32f);
      draw(d);
      const auto colour = read(d.colour);
      const auto depth = read(d.depth);
      for (std::uint32_t y = 0; y < 20; ++y) {
        for (std::uint32_t x = 0; x < 20; ++x) {
          const bool inside = (x == c.corner_x - 1 || x == c.corner_x) && (y == c.corner_y - 1 || y == c.corner_y);
          ASSERT_EQ(pixel_at(*colour, x, y)[0], inside ? 255 : 0) << x << "," << y;
          ASSERT_NEAR(float_at(*depth, x, y), inside ? c.depth : 1.0f, 1e-6f) << x << "," << y;
        }
      }
    }
  }
}

class PickDrawColour : public ColourProgramTest {
protected:
  // A quad over the whole target with the pixel program's colour `c`.
  std::unique_ptr<utils::Image> fill(const std::string& pixel, const Colour& c, const px::Format& format,
                                     const TexCoords& uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
    Draw d;
    d.vertex = pickup_vertex_shader_bytecode();
    d.pixel = pixel;
    d.mesh = make_mesh({{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {-1, -1, 0.5f}}, uvs, {{0, 1, 2}, {2, 3, 0}});
    d.sets = {constants(0, 0, kIdentity.data(), sizeof(Matrix)), colour_set(c)};
    d.colour = make_texture(4, 4, format);
    d.clear_colour = {0.5f, 0.5f, 0.5f, 0.5f};
    draw(d);
    return read(d.colour);
  }
};

// The picking pass draws the k-th object in the colour of N = 50 (k + 1),
// one byte of N per channel from the top byte down, each over 255, and reads
// N back from the 8-bit target: every byte must come back exactly.
TEST_F(PickDrawColour, PickColourRoundTripsThroughEightBitChannels) {
  for (const std::uint64_t k : {0ull, 5ull, 1310ull, 335544ull, 16777215ull, 85899344ull}) {
    const auto n = static_cast<std::uint32_t>(50 * (k + 1));
    const unsigned char bytes[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                    static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    const Colour c = {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f};
    const auto image = fill(pickup_pixel_shader_bytecode(), c, px::rgba8);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        ASSERT_EQ(std::memcmp(pixel_at(*image, x, y), bytes, 4), 0) << "N " << n << " at " << x << "," << y;
      }
    }
  }
}

// Every covered pixel takes the colour as it stands: alpha 0 still writes,
// nothing clamps, and the texture coordinates that arrive make no difference.
TEST_F(PickDrawColour, DrawColourIsWrittenUnchanged) {
  struct Case {
    const char* name;
    Colour colour;
    TexCoords uvs;
  };
  const Case cases[] = {
      {"opaque", {0.25f, 0.5f, 0.75f, 1.0f}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"alpha 0", {0.1f, 0.2f, 0.3f, 0.0f}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"out of range", {-0.5f, 2.0f, 1000.0f, -1.0f}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"wild coordinates", {0.25f, 0.5f, 0.75f, 1.0f}, {{-7, 3}, {100, -2}, {0.5f, 9}, {-1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = fill(draw::draw_pixel_shader_bytecode(), c.colour, px::rgba32f, c.uvs);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x) {
        for (std::uint32_t ch = 0; ch < 4; ++ch) {
          ASSERT_EQ(float_at(*image, x, y, ch), c.colour[ch]) << x << "," << y << " channel " << ch;
        }
      }
    }
  }
}

// An 8 x 8 source whose every texel differs, alpha 0 included.
utils::Image copy_source() {
  utils::Image image({8, 8}, px::rgba8);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      unsigned char* p = image.data.data() + y * image.meta.step + x * 4;
      p[0] = static_cast<unsigned char>(x * 32 + 3);
      p[1] = static_cast<unsigned char>(y * 32 + 5);
      p[2] = static_cast<unsigned char>(x * 7 + y * 19);
      p[3] = static_cast<unsigned char>((x * 37 + y * 11) % 256);
    }
  }
  return image;
}

class CopyPrograms : public ShaderRenderTest {
protected:
  // The copy pass's draw: its quad with `uv_min`..`uv_max`, `mvp` at vertex
  // b0, the source at t0 and the pass's sampler (linear, repeat, top level
  // only) at s1.
  Draw copy_draw(const std::string& vertex, const std::string& pixel, const std::shared_ptr<Texture>& source,
                 const Matrix& mvp, std::array<float, 2> uv_min = {0, 0}, std::array<float, 2> uv_max = {1, 1}) {
    auto pixel_set = ctx->create_descriptor_set();
    pixel_set->set_stages({1});
    pixel_set->set_texture(0u, source);
    pixel_set->set_sampler(1, ctx->create_sampler(SamplerDesc{}));
    Draw d;
    d.vertex = vertex;
    d.pixel = pixel;
    d.mesh = make_quad(0.0f, uv_min, uv_max);
    d.sets = {constants(0, 0, mvp.data(), sizeof(Matrix)), pixel_set};
    return d;
  }
};

// Floats 4i..4i+3 of the buffer give output component i, so f3 and f7 move
// the quad along x and y; one pixel of the 8-wide target is 0.25.
TEST_F(CopyPrograms, ColourCopyCarriesTexelsWhereTheMatrixPutsThem) {
  using Source = std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>(std::uint32_t, std::uint32_t)>;
  struct Case {
    const char* name;
    Matrix mvp;
    std::uint32_t size;
    std::array<float, 2> uv_min, uv_max;
    Source from; // the source texel a destination pixel shows, none for the cleared colour
  };
  Matrix right = kIdentity;
  right[3] = 0.25f;
  Matrix down = kIdentity;
  down[7] = -0.25f;
  using P = std::pair<std::uint32_t, std::uint32_t>;
  const Case cases[] = {
      {"same size",
       kIdentity,
       8,
       {0, 0},
       {1, 1},
       [](auto x, auto y) {
         return std::optional(P{x, y});
       }},
      {"f3 moves right",
       right,
       8,
       {0, 0},
       {1, 1},
       [](auto x, auto y) {
         return x == 0 ? std::nullopt : std::optional(P{x - 1, y});
       }},
      {"f7 moves down",
       down,
       8,
       {0, 0},
       {1, 1},
       [](auto x, auto y) {
         return y == 0 ? std::nullopt : std::optional(P{x, y - 1});
       }},
      // Coordinates from -1 to 1 over twice the size repeat the source twice.
      {"coordinates beyond 0..1",
       kIdentity,
       16,
       {-1, -1},
       {1, 1},
       [](auto x, auto y) {
         return std::optional(P{x % 8, y % 8});
       }},
  };
  const utils::Image pattern = copy_source();
  auto source = make_texture(8, 8, px::rgba8);
  ctx->update_texture(source, pattern);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Draw d = copy_draw(tex_utils::copy_vertex_shader_bytecode(), tex_utils::copy_pixel_shader_bytecode(), source, c.mvp,
                       c.uv_min, c.uv_max);
    d.colour = make_texture(c.size, c.size, px::rgba8);
    draw(d);
    const auto image = read(d.colour);
    const unsigned char cleared[4] = {0, 0, 0, 0};
    for (std::uint32_t y = 0; y < c.size; ++y) {
      for (std::uint32_t x = 0; x < c.size; ++x) {
        const auto from = c.from(x, y);
        const unsigned char* expected = from ? pixel_at(pattern, from->first, from->second) : cleared;
        ASSERT_EQ(std::memcmp(pixel_at(*image, x, y), expected, 4), 0) << x << "," << y;
      }
    }
  }
}

// The depth copy writes the source's red as depth where it is less than the
// cleared 1.0, clamped to 0..1, and (0, 0, 0, 0) as colour there.
TEST_F(CopyPrograms, DepthCopyWritesRedAsDepth) {
  struct Texel {
    float red;
    float depth;
    bool written;
  };
  const Texel texels[8] = {{0.25f, 0.25f, true}, {0.5f, 0.5f, true},  {0.75f, 0.75f, true}, {0.0f, 0.0f, true},
                           {1.0f, 1.0f, false},  {1.5f, 1.0f, false}, {-0.5f, 0.0f, true},  {0.125f, 0.125f, true}};
  utils::Image reds({8, 1}, px::rgba32f);
  for (std::uint32_t x = 0; x < 8; ++x) {
    const float texel[4] = {texels[x].red, 0.9f, 0.9f, 0.9f};
    std::memcpy(reds.data.data() + x * 16, texel, 16);
  }
  auto source = make_texture(8, 1, px::rgba32f);
  ctx->update_texture(source, reds);
  Draw d = copy_draw(tex_utils::depth_copy_vertex_shader_bytecode(), tex_utils::depth_copy_pixel_shader_bytecode(),
                     source, kIdentity);
  d.colour = make_texture(8, 1, px::rgba8);
  d.depth = make_texture(8, 1, px::depth32f);
  d.clear_colour = {1, 1, 1, 1};
  draw(d);
  const auto colour = read(d.colour);
  const auto depth = read(d.depth);
  for (std::uint32_t x = 0; x < 8; ++x) {
    SCOPED_TRACE(texels[x].red);
    EXPECT_EQ(float_at(*depth, x, 0), texels[x].depth);
    const unsigned char expected = texels[x].written ? 0 : 255;
    for (std::uint32_t ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(pixel_at(*colour, x, 0)[ch], expected) << "channel " << ch;
    }
  }
}

} // namespace
} // namespace shaders_test
