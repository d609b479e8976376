/*
 * Builds a small fixed scene on a renderer and draws it frame by frame. The constructor sets up
 * cameras and lights through the renderer's services, uploads a sky and a checker texture painted
 * on the CPU, and keeps each mesh with its placement and material in objects_. frame() pushes that
 * list and renders it, after which picture() gives a camera's output. The painting helpers build
 * everything from filled rectangles, lettering included, so the textures need no font or image
 * file.
 */
#include "support/reference_scene.h"

#include <array>
#include <string_view>

#include <glm/gtc/quaternion.hpp>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/resource_descs.h"
#include "backend/graph/cam_render_container.h"
#include "backend/graph/material_properties.h"
#include "backend/graph/primitive_meshes.h"
#include "backend/graph/render_system_impl.h"

namespace test_support {

namespace {

// 5 x 7 glyphs of the letters the face names use, rows from the top, bit 4 leftmost.
struct Glyph {
  char letter;
  std::array<std::uint8_t, 7> rows;
};
// Each letter used in kFaceNames needs an entry here: draw_text leaves an empty cell for a letter
// it does not find.
constexpr Glyph kGlyphs[] = {
    {'A', {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}}, {'B', {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}},
    {'C', {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}}, {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}},
    {'F', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}}, {'G', {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0e}},
    {'H', {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}}, {'I', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x1f}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}},
    {'M', {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}}, {'P', {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}},
    {'R', {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}}, {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
};

// Indexed by cube layer, as kFaceColours is, so both tables must keep the same order.
constexpr std::string_view kFaceNames[6] = {"RIGHT", "LEFT", "TOP", "BOTTOM", "FRONT", "BACK"};
constexpr std::array<unsigned char, 3> kFaceColours[6] = {{170, 50, 50}, {50, 140, 50},  {60, 90, 200},
                                                          {120, 85, 40}, {130, 60, 150}, {30, 130, 130}};

// Paints an opaque rectangle. Nothing is clipped, so the rectangle must lie wholly inside the
// image.
void fill(utils::Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
          const std::array<unsigned char, 3>& rgb) {
  const auto width = static_cast<std::uint32_t>(image.meta.size.width);
  for (std::uint32_t y = y0; y < y0 + h; ++y) {
    for (std::uint32_t x = x0; x < x0 + w; ++x) {
      // Rows are packed without padding at four bytes a pixel: in an image 256 wide, pixel (2, 1)
      // starts at byte (1 * 256 + 2) * 4 = 1032.
      unsigned char* p = image.data.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = 255;
    }
  }
}

// The name centred on the face, each glyph cell `scale` pixels wide.
void draw_text(utils::Image& image, std::string_view text, std::uint32_t scale) {
  // The width stands for the height as well, so the image must be square.
  const auto size = static_cast<std::uint32_t>(image.meta.size.width);
  const auto advance = 6 * scale;
  // A cell is five columns plus one of spacing, and adding `scale` back discounts the spacing
  // after the last letter. For "RIGHT" at size 256 and scale 5, advance is 30, the text is 145
  // wide and x0 = (256 - 150 + 5) / 2 = 55. The arithmetic is unsigned, so the text must fit the
  // face.
  const std::uint32_t x0 = (size - static_cast<std::uint32_t>(text.size()) * advance + scale) / 2;
  const std::uint32_t y0 = (size - 7 * scale) / 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (const Glyph& g : kGlyphs) {
      if (g.letter != text[i]) {
        continue;
      }
      for (std::uint32_t row = 0; row < 7; ++row) {
        for (std::uint32_t col = 0; col < 5; ++col) {
          // Column 0 tests bit 4 and column 4 tests bit 0; a set bit becomes a block of `scale` x
          // `scale` pixels.
          if ((g.rows[row] >> (4 - col)) & 1) {
            fill(image, x0 + static_cast<std::uint32_t>(i) * advance + col * scale, y0 + row * scale, scale, scale,
                 {255, 255, 255});
          }
        }
      }
    }
  }
}

std::shared_ptr<Texture> make_sky(IDeviceContext<0>& context) {
  constexpr std::uint32_t kFace = 256;
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({kFace, kFace}, utils::pixel::rgba8, {});
  desc.target = texture::target_type::cube_map;
  auto cube = context.create_texture("Reference Sky", desc, false);
  // The faces are painted at kFace, the size the cube was described with, and arrive in layer
  // order.
  context.update_cube_texture(cube, labelled_sky_faces(kFace));
  return cube;
}

// An 8 x 8 checkerboard of orange and cream squares.
std::shared_ptr<Texture> make_checker(IDeviceContext<0>& context) {
  constexpr std::uint32_t kSize = 64;
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({kSize, kSize}, utils::pixel::rgba8, {});
  auto texture = context.create_texture("Reference Checker", desc, false);
  utils::Image image({kSize, kSize}, utils::pixel::rgba8);
  for (std::uint32_t y = 0; y < kSize; y += 8) {
    for (std::uint32_t x = 0; x < kSize; x += 8) {
      // Neighbouring squares differ in parity: the one at (0, 0) is even and cream, the one at (8,
      // 0) is odd and orange.
      const bool odd = ((x / 8) + (y / 8)) % 2 != 0;
      fill(image, x, y, 8, 8,
           odd ? std::array<unsigned char, 3>{230, 120, 20} : std::array<unsigned char, 3>{240, 230, 200});
    }
  }
  context.update_texture(texture, image);
  return texture;
}

std::shared_ptr<Material> make_material(const std::string& name, const material::Color& colour, float shininess) {
  auto m = std::make_shared<Material>("default", name, 1);
  // Ambient is a quarter of the diffuse colour with alpha held at 1, so a red of 0.55 gives
  // 0.1375.
  material::set_ambient(m->properties, {colour.r * 0.25f, colour.g * 0.25f, colour.b * 0.25f, 1.0f});
  material::set_diffuse(m->properties, colour);
  material::set_specular(m->properties, {0.3f, 0.3f, 0.3f, 1.0f});
  material::set_shineness(m->properties, shininess);
  return m;
}

// Shapes are made along z; this turns z to y (stood up; a plane lies flat facing up).
glm::quat z_to_y() { return glm::angleAxis(glm::radians(-90.0f), glm::vec3(1.0f, 0.0f, 0.0f)); }

} // namespace

std::vector<utils::Image> labelled_sky_faces(std::uint32_t size) {
  std::vector<utils::Image> faces;
  for (std::size_t layer = 0; layer < 6; ++layer) {
    utils::Image face({size, size}, utils::pixel::rgba8);
    // The background covers the whole face, so it has to come before the mark and the name. At
    // size 256 the mark is 32 pixels square at (16, 16) and the letters use scale 256 / 48 = 5.
    // Below size 48 the scale is 0 and no name is drawn.
    fill(face, 0, 0, size, size, kFaceColours[layer]);
    fill(face, size / 16, size / 16, size / 8, size / 8, {250, 220, 0});
    draw_text(face, kFaceNames[layer], size / 48);
    faces.push_back(std::move(face));
  }
  return faces;
}

// Reads the table that labelled_sky_faces paints from, so a test can compare pixels with it.
// `layer` is not checked and must be 0 to 5.
std::array<unsigned char, 3> sky_face_colour(std::size_t layer) { return kFaceColours[layer]; }

ReferenceScene::ReferenceScene(Device& device, const std::string& materials_path, const utils::ImgSize& size,
                               std::size_t cameras, double fovy, bool shadows)
    : renderer(std::make_unique<RendererImpl>(device, materials_path)), device_(device) {
  const auto context = device.create_immediate_context();
  for (std::size_t k = 0; k < cameras; ++k) {
    auto created = renderer->camera_service().create();
    Camera& c = created.object;
    c.dimension = size;
    c.fovy = fovy;
    c.near_plane = 0.5;
    c.far_plane = 100.0;
    c.position = {1.5f * static_cast<float>(k), 5.0f, -13.0f};
    // Each camera starts out aimed at the same point, (0, 0.5, 0), from its own place along x:
    // camera 2 stands at x = 3.
    c.front_vector = glm::normalize(glm::vec3(0.0f, 0.5f, 0.0f) - c.position);
    c.up_vector = {0.0f, 1.0f, 0.0f};
    cameras_.push_back(created.id);
  }

  struct LightSpec {
    std::int32_t type;
    glm::vec3 colour, position, direction;
    float intensity;
  };
  const LightSpec lights[] = {
      {0, {1.0f, 0.95f, 0.85f}, {0, 10, 0}, glm::normalize(glm::vec3(-0.5f, -1.0f, 0.35f)), 0.6f},
      {2, {1.0f, 1.0f, 0.8f}, {3.5f, 7.0f, -1.0f}, glm::normalize(glm::vec3(-0.3f, -1.0f, 0.25f)), 1.4f},
      {1, {0.4f, 0.6f, 1.0f}, {-4.0f, 2.5f, -3.0f}, {0, 0, 1}, 1.0f},
  };
  // The lights differ only in the fields of LightSpec; falloff, cutoffs and the shadow switch are
  // the same for all three, whatever their type.
  for (const LightSpec& spec : lights) {
    Light& l = renderer->light_service().create().object;
    l.type = spec.type;
    l.color = spec.colour;
    l.intensity = spec.intensity;
    l.position = spec.position;
    l.direction = spec.direction;
    // glm's constructor takes w first, so this is the identity rotation; the aim is given by
    // `direction` alone.
    l.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    l.constant_factor = 1.0f;
    l.linear_factor = 0.05f;
    l.quadratic_factor = 0.01f;
    l.cutoff = 40.0f;
    l.outer_cutoff = 50.0f;
    l.shadow_enabled = shadows;
  }
  renderer->create_skybox_texture(make_sky(*context));

  auto ground = make_material("ground", {0.55f, 0.6f, 0.5f, 1.0f}, 4.0f);
  auto boxed = make_material("box", {1.0f, 1.0f, 1.0f, 1.0f}, 16.0f);
  const auto checker = make_checker(*context);
  SamplerDesc linear;
  linear.address_u = linear.address_v = linear.address_w = 0;
  material::set_diffuse_texture(boxed->properties, checker);
  // The sampler is attached under the checker texture itself, so both calls must name the same
  // texture.
  material::set_texture_sampler(boxed->properties, checker, context->create_sampler(linear));
  auto sphere = make_material("sphere", {0.25f, 0.45f, 0.9f, 1.0f}, 48.0f);
  auto cone = make_material("cone", {0.9f, 0.3f, 0.25f, 1.0f}, 24.0f);

  // The ground passes through the origin at y = 0, and the other objects are placed relative to
  // that height.
  objects_.push_back({make_plane_mesh(*context, {12.0f, 12.0f}, {1, 1}), {{0, 0, 0}, {1, 1, 1}, z_to_y()}, ground});
  objects_.push_back({make_box_mesh(*context, {1.0f, 1.0f, 1.0f}, {1, 1, 1}),
                      {{-3.0f, 1.0f, 0.5f}, {1, 1, 1}, glm::angleAxis(glm::radians(25.0f), glm::vec3(0, 1, 0))},
                      boxed});
  // The centre is raised by 1.2, the same figure the mesh is made with; change the two together.
  // The rotation is the identity, w first.
  objects_.push_back({make_sphere_mesh(*context, 1.2, 32, 16), {{0.0f, 1.2f, 1.5f}, {1, 1, 1}, {1, 0, 0, 0}}, sphere});
  objects_.push_back({make_cone_mesh(*context, 1.0, 2.5, 32, 1), {{3.0f, 0.0f, -0.5f}, {1, 1, 1}, z_to_y()}, cone});
}

ReferenceScene::~ReferenceScene() {
  // Submitted work may still use the meshes and textures, so it is waited for before anything is
  // released. The objects then go before the renderer they were pushed to.
  renderer->render_system().wait_submitted();
  objects_.clear();
  renderer.reset();
}

// The whole list is pushed again on every call, each object's material and instance ahead of its
// mesh.
void ReferenceScene::frame() {
  for (const Object& o : objects_) {
    renderer->push_material(*o.material);
    renderer->push_instance(o.at);
    renderer->push_mesh(o.mesh);
  }
  renderer->render();
}

std::shared_ptr<Texture> ReferenceScene::picture(std::size_t index) {
  // `index` goes straight to the render system's containers, whereas camera() looks up a stored
  // id, so both must agree on which camera an index means.
  return renderer->render_system().camera_containers.at(index)->passes->output().first;
}

// Translates the index into the id the camera service gave out at creation; at() throws for an
// index beyond the cameras asked for.
Camera& ReferenceScene::camera(std::size_t index) { return renderer->camera_service().get(cameras_.at(index))->get(); }

} // namespace test_support
