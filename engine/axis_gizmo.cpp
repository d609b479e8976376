/*
 * Builds the handle meshes, draws the three of the current mode over the object and turns mouse
 * movement into changes of its transform. Each draw first runs interact, which takes the colour
 * under the mouse from the image of the previous draw and has axis_of_pixel turn it into an axis.
 * Once the mouse is held on a handle, that axis is latched and apply_drag works from the transform
 * and mouse point saved at the grab. The handles are drawn last, and highlighted_ and drawn_from_
 * then describe the new image for the next hit test.
 */
#include "engine/axis_gizmo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <glm/gtc/constants.hpp>

#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/device/map_at.h"
#include "backend/graph/primitive_meshes.h"
#include "engine/logger.h"
#include "engine/overlay_view.h"
#include "engine/translation_component.h"
#include "math/transform_math.h"

namespace ostrel::engine {

namespace {

using backend::MeshWrapper;

// Radians in one degree: a rotate drag of 90 pixels adds 90 * 0.01745, about 1.571.
constexpr float kDegree = 0.0174532924f;

std::shared_ptr<backend::Texture> make_texture(backend::IDeviceContext<0>& context, const std::string& name,
                                               const utils::pixel::Format& format) {
  backend::TextureDesc desc;
  desc.meta = utils::ImageMetaData({AxisGizmo::texture_size, AxisGizmo::texture_size}, format, {});
  return context.create_texture(name, desc, false);
}

// The shape of a primitive mesh, moved `dz` along +z.
GizmoShape shape_of(backend::IDeviceContext<0>& context, const MeshWrapper& mesh, float dz) {
  GizmoShape shape;
  context.read_attribute(mesh.mesh->id, &shape.positions, 0, 4, 12, 0);
  context.read_indices(mesh.mesh->id, &shape.triangles, 4, 12);
  for (auto& p : shape.positions) {
    p[2] += dz;
  }
  return shape;
}

// The tip followed by the shaft.
GizmoShape merged(const GizmoShape& tip, const GizmoShape& shaft) {
  GizmoShape shape = tip;
  // Shaft indices count from the shaft's own first vertex, so they are shifted past the tip's.
  // With 10 tip vertices the triangle {0, 1, 2} becomes {10, 11, 12}.
  const auto offset = static_cast<std::uint32_t>(tip.positions.size());
  shape.positions.insert(shape.positions.end(), shaft.positions.begin(), shaft.positions.end());
  for (const auto& t : shaft.triangles) {
    shape.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
  }
  return shape;
}

GizmoShape turned(const GizmoShape& shape, const glm::vec3& euler) {
  const glm::mat4 m = math::mat4_from_quat(math::quat_from_euler(euler));
  GizmoShape out{shape.triangles, {}};
  out.positions.reserve(shape.positions.size());
  for (const auto& p : shape.positions) {
    const glm::vec4 q = m * glm::vec4(p[0], p[1], p[2], 1.0f);
    out.positions.push_back({q.x, q.y, q.z});
  }
  return out;
}

// Bits [offset, offset + count) of the little-endian bytes at `p`, count up to 32.
std::uint32_t bits_at(const unsigned char* p, std::uint32_t offset, std::uint32_t count) {
  std::uint64_t word = 0;
  // Copies only the bytes the bits touch. For offset 10 and count 10 that is (2 + 10 + 7) / 8 = 2
  // bytes starting at byte 1, then a shift by 2 and a mask of 1023. The word has 64 bits because
  // 32 bits that start at bit 7 of a byte span 5 bytes.
  std::memcpy(&word, p + offset / 8, (offset % 8 + count + 7) / 8);
  return static_cast<std::uint32_t>((word >> (offset % 8)) & ((std::uint64_t{1} << count) - 1));
}

// A 32-bit float is clamped to 0..1 and scaled, so 0.5 gives 128. Integers wider than 8 bits keep
// their top 8, so a 10-bit 1023 becomes 1023 >> 2 = 255. Narrower ones are returned unscaled: a
// 5-bit 31 stays 31.
std::uint8_t channel_byte(std::uint32_t value, std::uint32_t bits, bool is_float) {
  if (is_float && bits == 32) {
    float f = 0.0f;
    std::memcpy(&f, &value, sizeof f);
    return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
  }
  return static_cast<std::uint8_t>(bits > 8 ? value >> (bits - 8) : value);
}

void check_range(const utils::Image& image, const unsigned char* first, std::size_t bytes) {
  const unsigned char* begin = image.data.data();
  if (first < begin || first + bytes > begin + image.data.size()) {
    throw std::out_of_range("Pixel outside the image data");
  }
}

} // namespace

std::array<std::uint8_t, 4> pixel_rgba(const utils::Image& image, std::uint64_t x, std::uint64_t y) {
  const auto& meta = image.meta;
  const auto& format = meta.format;
  if (x >= meta.size.width || y >= meta.size.height) {
    throw std::out_of_range("Pixel outside the image");
  }
  std::array<std::uint8_t, 8> c{};
  std::size_t n = 0;
  if (format.planar == 0) {
    const unsigned char* p = image.data.data() + y * meta.steps[0] + x * format.bytes_per_block;
    check_range(image, p, format.bytes_per_block);
    std::uint32_t offset = 0;
    // Channels are packed from the lowest bit up, each starting where the one before it ended.
    for (const std::uint8_t bits : format.channel_bits) {
      c[n++] = channel_byte(bits_at(p, offset, bits), bits, format.is_float != 0);
      offset += bits;
    }
  } else {
    for (std::size_t plane = 0; plane < format.planes.size(); ++plane) {
      const auto& layout = format.planes[plane];
      // Scales the pixel position to the plane's own grid: with h_num 1 and h_den 2, pixels 6 and
      // 7 both read column 3.
      const std::uint64_t px = x * layout.h_num / layout.h_den;
      const std::uint64_t py = y * layout.v_num / layout.v_den;
      const std::uint32_t bytes = layout.align_bits / 8;
      const unsigned char* p = image.plane_data(plane) + py * meta.steps[plane] + px * layout.channels * bytes;
      check_range(image, p, std::size_t{layout.channels} * bytes);
      for (std::uint32_t k = 0; k < layout.channels && n < c.size(); ++k) {
        // Takes the last, most significant byte of a little-endian channel: with 2-byte channels,
        // k = 1 reads p[3].
        c[n++] = p[k * bytes + bytes - 1];
      }
    }
  }
  using K = utils::pixel::format_kind;
  switch (n) {
  case 0:
    return {0, 0, 0, 255};
  case 1:
    return {c[0], 0, 0, 255};
  case 2:
    return {c[0], c[1], 0, 255};
  // Kinds other than rgb are taken as stored blue first, so the first and third channels change
  // places. The four-channel case does the same for kinds other than rgba.
  case 3:
    return format.kind == K::rgb ? std::array<std::uint8_t, 4>{c[0], c[1], c[2], 255}
                                 : std::array<std::uint8_t, 4>{c[2], c[1], c[0], 255};
  default:
    return format.kind == K::rgba ? std::array<std::uint8_t, 4>{c[0], c[1], c[2], c[3]}
                                  : std::array<std::uint8_t, 4>{c[2], c[1], c[0], c[3]};
  }
}

GizmoAxes axis_of_pixel(const std::array<std::uint8_t, 4>& rgba, const GizmoAxes& highlighted) {
  constexpr std::uint8_t on = 240;
  if (rgba[3] <= on) {
    return {};
  }
  const bool r = rgba[0] > on;
  const bool g = rgba[1] > on;
  const bool b = rgba[2] > on;
  // White has to be tested before the single colours, because it passes each of their tests too.
  // With two channels on, the first match wins: {255, 255, 0, 255} counts as red and gives Y.
  if (r && g && b) {
    return highlighted;
  }
  if (r) {
    return {false, true, false};
  }
  if (g) {
    return {true, false, false};
  }
  if (b) {
    return {false, false, true};
  }
  return {};
}

AxisGizmo::AxisGizmo(backend::Device& device) : device_(device), pass_(device) {
  const auto context = device.create_immediate_context();
  colour_ = make_texture(*context, "Axis Color", utils::pixel::rgba8);
  depth_ = make_texture(*context, "Axis Depth", utils::pixel::depth24_stencil8);

  auto shaft = [&] {
    return shape_of(*context, *backend::make_box_mesh(*context, {0.02f, 0.02f, 0.25f}, {2, 2, 2}), 0.25f);
  };
  const GizmoShape translate_tip = shape_of(*context, *backend::make_cone_mesh(*context, 0.1, 0.1, 8, 4), 0.6f);
  const GizmoShape scale_tip =
      shape_of(*context, *backend::make_box_mesh(*context, {0.05f, 0.05f, 0.05f}, {2, 2, 2}), 0.55f);
  const GizmoShape rotate_tip = shape_of(*context, *backend::make_sphere_mesh(*context, 0.1, 8, 8), 0.6f);

  // The shapes are modelled along +z. A quarter turn about y points one along x, a negative
  // quarter turn about x points one along y, and a turn about z leaves the last on its axis.
  const float quarter = glm::half_pi<float>();
  const std::array<glm::vec3, 3> turns = {glm::vec3(0.0f, quarter, 0.0f), glm::vec3(-quarter, 0.0f, 0.0f),
                                          glm::vec3(0.0f, 0.0f, quarter)};
  // Shapes and meshes first, so that nothing fails while the upload is being recorded.
  std::vector<std::pair<std::uint32_t, GizmoShape>> uploads;
  auto build = [&](const GizmoShape& tip, std::array<std::shared_ptr<MeshWrapper>, 3>& handles) {
    const GizmoShape shape = merged(tip, shaft());
    for (std::size_t axis = 0; axis < 3; ++axis) {
      handles[axis] = std::make_shared<MeshWrapper>(
          MeshWrapper{context->create_mesh(backend::Mesh::draw_mode_std::triangles), false});
      uploads.emplace_back(handles[axis]->mesh->id, turned(shape, turns[axis]));
    }
  };
  build(translate_tip, translate_handles_);
  build(rotate_tip, rotate_handles_);
  build(scale_tip, scale_handles_);

  const auto deferred = device.create_deferred_context();
  deferred->begin();
  for (auto& [id, shape] : uploads) {
    // Taken before the positions are moved away, because the second attribute needs one entry for
    // each vertex.
    const std::size_t count = shape.positions.size();
    deferred->update_attribute(id, std::move(shape.positions), 0, 4, 12, 0);
    deferred->update_attribute(id, std::vector<std::array<float, 2>>(count, {0.0f, 0.0f}), 0, 4, 8, 3);
    deferred->update_indices(id, std::move(shape.triangles), 4, 12);
  }
  deferred->end();
  // Waits for the upload, so the handles have their data before the first draw can use them.
  deferred->submit().get();
  pass_.set_targets({colour_, depth_});
}

std::pair<std::shared_ptr<backend::Texture>, std::shared_ptr<backend::Texture>> AxisGizmo::output() {
  return pass_.output();
}

const std::array<std::shared_ptr<backend::MeshWrapper>, 3>& AxisGizmo::handles(std::int32_t of_mode) const {
  switch (of_mode) {
  case translate_mode:
    return translate_handles_;
  case rotate_mode:
    return rotate_handles_;
  default:
    return scale_handles_;
  }
}

void AxisGizmo::draw(const backend::Camera& camera, const utils::ImgSize& size, TranslationComponent& transform) {
  auto queue = std::make_shared<backend::CmdData>();
  const auto world = transform.world_srt();
  // Returns before interact, so on such a frame a drag neither moves nor ends, and the record of
  // the last image stays as it was.
  if (!world) {
    return;
  }
  // Scaling by the distance to the camera keeps the handles about the same size on screen: at
  // distance 10 the plain factor 0.2 becomes 2.
  const float distance = glm::length(world->translation - camera.position);
  // The world transform was read above, so a drag applied here shows in the handles only at the
  // next draw.
  const GizmoAxes axes = interact(transform, size);
  const auto& handle = handles(mode);
  const glm::quat rotation = math::quat_from_euler(world->rotation);
  auto add = [&](const MeshWrapper& mesh, const glm::vec4& colour, const glm::vec3& factors) {
    queue->commands.emplace_back(backend::draw_cmds::Material{colour});
    queue->commands.emplace_back(backend::SRT{world->translation, distance * factors, rotation});
    queue->commands.emplace_back(backend::draw_cmds::Mesh{mesh.mesh});
  };
  // A longer, thicker white hull drawn first hides the highlighted handle's own colour.
  const glm::vec4 white(1.0f);
  highlighted_ = {};
  // Along its own axis the hull is 0.21 / 0.2 = 1.05 times the handle, across it 0.28 / 0.2 = 1.4
  // times. One hull at most is drawn, and highlighted_ must name its axis, since a white pixel is
  // later resolved through it.
  if (axes.x) {
    add(*handle[0], white, {0.21f, 0.28f, 0.28f});
    highlighted_.x = true;
  } else if (axes.y) {
    add(*handle[1], white, {0.28f, 0.21f, 0.28f});
    highlighted_.y = true;
  } else if (axes.z) {
    add(*handle[2], white, {0.28f, 0.28f, 0.21f});
    highlighted_.z = true;
  }
  const glm::vec3 plain(0.2f);
  // axis_of_pixel decodes exactly these colours, so a change here needs the same change there.
  add(*handle[0], {0.0f, 1.0f, 0.0f, 1.0f}, plain);
  add(*handle[1], {1.0f, 0.0f, 0.0f, 1.0f}, plain);
  add(*handle[2], {0.0f, 0.0f, 1.0f, 1.0f}, plain);
  const backend::draw::Camera3D view = overlay_view(camera);
  pass_.add_pass(view, std::move(queue));
  pass_.submit();
  pass_.output();
  // Set after the pass has run, so that hit_test reads the texture only when drawn_from_ describes
  // what it holds.
  drawn_ = true;
  drawn_from_ = {view, *world, mode, highlighted_};
}

// Floats are compared exactly, because even a tiny change may move a handle's edge across the
// pixel. A NaN never matches, which only costs another read-back.
bool AxisGizmo::DrawnFrom::same_as(const DrawnFrom& other) const {
  const backend::draw::Camera3D& a = view;
  const backend::draw::Camera3D& b = other.view;
  return a.fovy == b.fovy && a.near_plane == b.near_plane && a.far_plane == b.far_plane && a.up_vector == b.up_vector &&
         a.front_vector == b.front_vector && a.width == b.width && a.height == b.height && a.position == b.position &&
         world.translation == other.world.translation && world.rotation == other.world.rotation &&
         world.scale == other.world.scale && mode == other.mode && highlighted == other.highlighted;
}

GizmoAxes AxisGizmo::interact(TranslationComponent& transform, const utils::ImgSize& size) {
  const bool held = callbacks.held && callbacks.held();
  // A release is handled before the axis is chosen, so this same call goes back to hit testing.
  if (dragging_ != 0 && !held) {
    dragging_ = 0;
    latched_ = false;
    get_logger()->debug("Axis No Select");
  }
  // While latched, the grabbed axis stays selected even if the mouse leaves the handle, and
  // nothing is read back.
  const GizmoAxes axes = latched_ ? latched_axes_ : hit_test(size);
  if (dragging_ == 0 && axes.any() && held) {
    dragging_ = 1;
    latched_axes_ = axes;
    latched_ = true;
    get_logger()->debug("Axis Selected");
    // The getter is set here: an axis found outside a drag comes from hit_test, which finds none
    // without it.
    grab_point_ = callbacks.mouse_point();
    // Scale is saved from the local transform because apply_drag writes transform.scale directly.
    // The other modes save the world transform, which goes back through set_world_srt.
    if (mode == scale_mode) {
      grab_ = SRT{transform.translate, transform.rotate, transform.scale};
    } else if (const auto world = transform.world_srt()) {
      grab_ = *world;
    }
  }
  if (dragging_ != 0) {
    apply_drag(transform);
  }
  return axes;
}

void AxisGizmo::apply_drag(TranslationComponent& transform) {
  const int axis = latched_axes_.x ? 0 : latched_axes_.y ? 1 : latched_axes_.z ? 2 : -1;
  if (axis < 0) {
    return;
  }
  const std::array<unsigned, 2> point = callbacks.mouse_point();
  // Subtracts in 64 bits, as the unsigned difference would wrap when the mouse moves left: 100 -
  // 130 must give -30.
  const auto dx = static_cast<float>(static_cast<std::int32_t>(static_cast<std::int64_t>(point[0]) - grab_point_[0]));
  SRT moved = grab_;
  switch (mode) {
  case translate_mode:
    // Measured from the grab and not from the previous frame, so rounding does not build up: 25
    // pixels right from x = 1 gives 3.5.
    moved.translation[axis] = grab_.translation[axis] + dx / 10.0f;
    transform.set_world_srt(moved);
    break;
  case rotate_mode:
    moved.rotation[axis] = grab_.rotation[axis] + dx * kDegree;
    transform.set_world_srt(moved);
    break;
  default:
    transform.scale[axis] = grab_.scale[axis] + dx / 10.0f;
    break;
  }
}

GizmoAxes AxisGizmo::hit_test(const utils::ImgSize& size) {
  // Before the first draw the texture holds whatever its memory held.
  if (!drawn_ || !callbacks.mouse_point || size.width == 0 || size.height == 0) {
    return {};
  }
  const std::array<unsigned, 2> point = callbacks.mouse_point();
  const backend::ImageView& view = backend::vector_at(colour_->views, 0);
  // Maps the mouse from the pipe image to the texture: x = 960 of 1920 on an 800-wide texture
  // gives 400. Multiplying before dividing keeps the precision, and 64 bits leave room for the
  // product.
  const std::uint64_t tx = std::uint64_t{point[0]} * view.meta.size.width / size.width;
  const std::uint64_t ty = std::uint64_t{point[1]} * view.meta.size.height / size.height;
  if (tx >= view.meta.size.width || ty >= view.meta.size.height) {
    return {};
  }
  // The camera, transform, mode and highlight are compared as well as the mouse, so a still mouse
  // over a changed drawing is read anew.
  if (last_read_ && last_read_->point == point && last_read_->size == size && last_read_->drawn.same_as(drawn_from_)) {
    return last_read_->axes;
  }
  const backend::ImageList pixels = device_.create_immediate_context()->read_sub_texture(
      view, {static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0}, 1, 1, 1);
  if (pixels.empty() || !pixels.front()) {
    // Forgets the stored answer after a failed read, so the next call tries again.
    last_read_.reset();
    return {};
  }
  // highlighted_ still belongs to the image being read, because draw clears it only after interact
  // has returned.
  const GizmoAxes axes = axis_of_pixel(pixel_rgba(*pixels.front(), 0, 0), highlighted_);
  last_read_ = LastRead{drawn_from_, point, size, axes};
  return axes;
}

} // namespace ostrel::engine
