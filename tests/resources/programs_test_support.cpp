/*
 * Turns entries of the shipped materials.json into device shaders and pipelines, builds the
 * meshes, textures and descriptor sets a draw needs, and runs it as one pass whose result is read
 * back. A typical test goes load, pipeline, targets, draw, read, pixel. The fixture's helpers
 * share the device and immediate context that GpuTest::SetUp creates, so they work only between
 * SetUp and TearDown. An unreadable file, a missing entry or a refused shader throws, which fails
 * the test at once.
 */
#include "programs_test_support.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace programs_test {

namespace {

const std::string kResources = KELVO_RESOURCES_DIR;

// Binary mode and the explicit end iterator keep every byte, zeros included, because compiled
// shaders pass through here as well as JSON text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The position in the table is the number the device layer receives, so the order of the strings
// is the encoding: "vec3" gives 2 and "TEXCOORD" gives 3. Unknown text throws rather than picking
// a wrong layout.
std::uint32_t table_index(const std::string& text, const std::vector<std::string>& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] == text) {
      return static_cast<std::uint32_t>(i);
    }
  }
  throw std::runtime_error("unknown attribute text " + text);
}

} // namespace

glm::mat4 camera_projection() {
  const float t = std::tan(22.5f), n = 0.1f, f = 100.0f;
  glm::mat4 p(0.0f);
  p[0][0] = p[1][1] = 1.0f / t;
  // Maps view depth so that z = -n ends at -1 and z = -f at 1 after the divide by w, which p[2][3]
  // sets to -z. A target with depth 0..1 needs a further scale and shift, as
  // EqualDepthAgainstTheAmbientPass applies.
  p[2][2] = -(f + n) / (f - n);
  p[2][3] = -1.0f;
  p[3][2] = -2.0f * f * n / (f - n);
  return p;
}

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance) {
  // The first channel out of range ends the check, but the message shows all four. With tolerance
  // 2, 126 passes for an expected 128 and 125 does not.
  for (std::size_t c = 0; c < 4; ++c) {
    if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
      return ::testing::AssertionFailure()
             << "got (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << ", " << int(actual[3])
             << "), expected (" << int(expected[0]) << ", " << int(expected[1]) << ", " << int(expected[2]) << ", "
             << int(expected[3]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

Program ProgramsTest::load(const std::string& name) {
  const auto doc = nlohmann::json::parse(read_file(kResources + "/materials.json"));
  const std::string root = kResources + "/" + doc.at("root_location").get<std::string>() + "/";
  for (const auto& entry : doc.at("shaders")) {
    if (entry.at("name") != name) {
      continue;
    }
    ShaderDesc desc;
    desc.vertex = read_file(root + entry.at("VS_Data").at("Byte_Code").get<std::string>());
    desc.pixel = read_file(root + entry.at("PS_Data").at("Byte_Code").get<std::string>());
    Program program;
    program.shader = ctx->create_shader(name, desc);
    for (const auto& a : entry.at("Attributes")) {
      program.attributes.push_back(
          {table_index(a.at("format_type"), {"vec1", "vec2", "vec3", "vec4"}),
           table_index(a.at("semantic_type"), {"POSITION", "COLOR", "NORMAL", "TEXCOORD", "TANGENT"}),
           a.at("resource_loc").get<std::uint32_t>()});
    }
    // Checked here so that callers can build a pipeline from the result without testing for null.
    if (!program.shader) {
      throw std::runtime_error("device refused the programs of " + name);
    }
    return program;
  }
  throw std::runtime_error("no entry " + name);
}

std::shared_ptr<GraphicsPipeline> ProgramsTest::pipeline(const Program& program, std::uint32_t size) {
  PipelineDesc desc;
  desc.shader = program.shader;
  desc.input_layout.attributes = program.attributes;
  // The viewport does not follow the targets: a pass into 1024-pixel targets needs 1024 here too,
  // as the shadow-map helper passes to both.
  desc.viewports = {{0, 0, size, size, 0.0f, 1.0f}};
  return ctx->create_pipeline(desc);
}

Targets ProgramsTest::targets(std::uint32_t size, const Rgba& clear) {
  return {ctx->create_texture("colour", test_support::texture_desc(size, size), false),
          ctx->create_texture("depth", test_support::texture_desc(size, size, utils::pixel::depth24_stencil8), false),
          clear};
}

std::shared_ptr<Texture> ProgramsTest::solid_texture(std::uint32_t width, std::uint32_t height,
                                                     const std::function<Rgba(std::uint32_t, std::uint32_t)>& pixel) {
  utils::Image image({width, height}, utils::pixel::rgba8);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      // Rows are placed by meta.step rather than width * 4, so padding at the end of a row would
      // do no harm; x * 4 is the byte offset of an RGBA8 pixel.
      std::copy(p.begin(), p.end(), image.data.begin() + y * image.meta.step + x * 4);
    }
  }
  TextureDesc desc;
  desc.meta = image.meta;
  auto texture = ctx->create_texture("texture", desc, false);
  ctx->update_texture(texture, image);
  return texture;
}

std::shared_ptr<Sampler> ProgramsTest::sampler(bool linear) {
  SamplerDesc desc;
  desc.mag_filter = desc.min_filter = linear ? 1 : 0;
  return ctx->create_sampler(desc);
}

std::shared_ptr<IDescriptorSet> ProgramsTest::descriptor_set(std::int32_t stage) {
  auto set = ctx->create_descriptor_set();
  set->set_use_base_slot(false);
  set->set_stages({stage});
  return set;
}

// Makes (n + 1) * (n + 1) shared vertices and 2 * n * n triangles: 4 and 2 for n = 1, 81 and 128
// for n = 8. n must be at least 1, since u and v divide by it.
std::shared_ptr<Mesh> ProgramsTest::plane(std::uint32_t n) {
  std::vector<std::array<float, 3>> positions, normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  for (std::uint32_t j = 0; j <= n; ++j) {
    for (std::uint32_t i = 0; i <= n; ++i) {
      const float u = float(i) / float(n), v = float(j) / float(n);
      positions.push_back({2 * u - 1, 1 - 2 * v, 0});
      normals.push_back({0, 0, 1});
      uvs.push_back({u, v});
    }
  }
  for (std::uint32_t j = 0; j < n; ++j) {
    for (std::uint32_t i = 0; i < n; ++i) {
      // a and b are the upper corners of a cell, c and d the lower ones. For n = 1 they are 0, 1,
      // 2, 3, giving triangles (0, 1, 2) and (2, 1, 3), which share the edge b-c and have the same
      // winding.
      const std::uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      triangles.push_back({a, b, c});
      triangles.push_back({c, b, d});
    }
  }
  auto mesh = ctx->create_mesh(Mesh::draw_mode_std::triangles);
  // 4 is the byte size of one component, 12 and 8 those of one vertex's element, and the last
  // argument is the input location. A new attribute has to keep these in step with its array type.
  ctx->update_attribute(mesh->id, &std::as_const(positions), 0, 4, 12, 0);
  ctx->update_attribute(mesh->id, &std::as_const(normals), 0, 4, 12, 2);
  ctx->update_attribute(mesh->id, &std::as_const(uvs), 0, 4, 8, 3);
  ctx->update_indices(mesh->id, &std::as_const(triangles), 4, 12);
  return mesh;
}

AmbientSets ProgramsTest::ambient_sets(const glm::mat4& transform, const glm::vec4& colour,
                                       const std::array<std::uint32_t, 3>& flags) {
  AmbientSets sets{descriptor_set(0), descriptor_set(1)};
  // Register 0 is used in both sets without a clash because each set belongs to its own stage.
  sets.vertex->set_buffer(0, bytes_of(transform));
  sets.pixel->set_buffer(0, bytes_of(colour));
  sets.pixel->set_buffer(5, bytes_of(flags));
  return sets;
}

void ProgramsTest::bind(DeferredContextImpl& c, const AmbientSets& sets) {
  // Index 0 takes the pixel set and index 2 the vertex set; the light programs' draws bind theirs
  // at the same indices.
  c.bind_descriptor_set(0, sets.pixel);
  c.bind_descriptor_set(2, sets.vertex);
}

void ProgramsTest::draw(const Targets& t, const std::shared_ptr<GraphicsPipeline>& pipeline,
                        const std::optional<TargetStates>& states, bool clear,
                        const std::function<void(DeferredContextImpl&)>& record) {
  test_support::PassTargets pass{t.colour, t.depth};
  // Left empty, this makes record_pass skip the depth clear as well as the colour clear. The light
  // passes drawn with depth EQUAL rely on that to find the ambient pass's depth and colour still
  // there.
  pass.clear_colour.reset();
  if (clear) {
    pass.clear_colour = {t.clear[0] / 255.0f, t.clear[1] / 255.0f, t.clear[2] / 255.0f, t.clear[3] / 255.0f};
  }
  pass.states = states;
  test_support::record_pass(*device, pipeline, pass, record);
}

std::unique_ptr<utils::Image> ProgramsTest::read(const std::shared_ptr<Texture>& texture) {
  return test_support::read_level0(*ctx, *texture);
}

Rgba ProgramsTest::pixel(const utils::Image& image, std::uint32_t x, std::uint32_t y) {
  // Copies four bytes, so the image must have at least four per pixel, and x and y must lie inside
  // it because no bounds are checked.
  const unsigned char* p = test_support::pixel_at(image, x, y);
  return {p[0], p[1], p[2], p[3]};
}

} // namespace programs_test
