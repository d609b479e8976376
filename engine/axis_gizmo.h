#pragma once
// The move gizmo: three axis handles drawn over the selected object, a hit test that reads back the
// pixel under the mouse from the gizmo's previous image, and dragging that translates, scales or
// rotates the object from the horizontal mouse movement.
//
// Thread rules: main thread only, inside the renderer's frame. The handle upload runs on a deferred
// context and is waited for in the constructor; each frame's draw pass is executed and waited for
// within `draw`.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/image.h"
#include "backend/pass_base/camera.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "backend/passes/draw_pass.h"
#include "engine/selection_callbacks.h"
#include "engine/srt.h"

namespace ostrel::engine {

class TranslationComponent;

// A CPU-side triangle mesh.
struct GizmoShape {
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<std::array<float, 3>> positions;
};

// One flag per axis.
struct GizmoAxes {
  bool x = false;
  bool y = false;
  bool z = false;

  bool any() const { return x || y || z; }
  bool operator==(const GizmoAxes&) const = default;
};

// The pixel at (x, y) of `image` as red, green, blue, alpha bytes, whatever its format: up to 8 bits
// of each channel (the most significant), missing colour channels 0 and a missing alpha 255.
std::array<std::uint8_t, 4> pixel_rgba(const utils::Image& image, std::uint64_t x, std::uint64_t y);

// The axis a gizmo pixel shows: X is drawn green, Y red, Z blue, over a transparent background
// (alpha 240 or less is empty). The highlighted handle is drawn white, so a white pixel is the
// axis that was highlighted in that image.
GizmoAxes axis_of_pixel(const std::array<std::uint8_t, 4>& rgba, const GizmoAxes& highlighted);

class AxisGizmo {
public:
  enum Mode : std::int32_t { translate_mode = 0, scale_mode = 1, rotate_mode = 2 };
  static constexpr std::uint32_t texture_size = 800;

  // Creates the draw pass, "Axis Color" and "Axis Depth", and the nine handle meshes (waiting for
  // their upload); device errors propagate.
  explicit AxisGizmo(backend::Device& device);
  AxisGizmo(const AxisGizmo&) = delete;
  AxisGizmo& operator=(const AxisGizmo&) = delete;

  // The draw pass's colour and depth textures, once its last pass has run.
  std::pair<std::shared_ptr<backend::Texture>, std::shared_ptr<backend::Texture>> output();
  // One frame: hit test and drag, then the handles drawn and executed. Does nothing while the
  // object's world transform cannot be decomposed. `size` is the pipe image's.
  void draw(const backend::Camera& camera, const utils::ImgSize& size, TranslationComponent& transform);

  // The axis under the mouse in the previous frame's image; none without a mouse point getter, off
  // the texture, or when nothing is read back. The mouse at the same point over the same drawing as at the
  // last read gives that read's answer again, without reading back: a read-back waits for every frame queued.
  GizmoAxes hit_test(const utils::ImgSize& size);

  // The handle meshes of `mode`, X, Y, Z.
  const std::array<std::shared_ptr<backend::MeshWrapper>, 3>& handles(std::int32_t mode) const;

  bool dragging() const { return dragging_ != 0; }
  // The axis drawn white in the last frame.
  const GizmoAxes& highlighted() const { return highlighted_; }

  // Written by the selection filter; the gizmo reads the mouse point and held getters.
  SelectionCallbacks callbacks;
  std::int32_t mode = translate_mode;

private:
  // What a drawing of the handles was made from: the same again draws the same picture.
  struct DrawnFrom {
    backend::draw::Camera3D view;
    SRT world{glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)};
    std::int32_t mode = translate_mode;
    GizmoAxes highlighted;
    bool same_as(const DrawnFrom& other) const;
  };
  // The last read: what the texture then held, where and at what size it was read, and the answer.
  struct LastRead {
    DrawnFrom drawn;
    std::array<unsigned, 2> point{0, 0};
    utils::ImgSize size;
    GizmoAxes axes;
  };

  GizmoAxes interact(TranslationComponent& transform, const utils::ImgSize& size);
  void apply_drag(TranslationComponent& transform);

  backend::Device& device_;
  GizmoAxes latched_axes_;
  bool latched_ = false;
  std::int32_t dragging_ = 0;
  std::array<std::uint32_t, 2> grab_point_{0, 0};
  SRT grab_{glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)};
  std::array<std::shared_ptr<backend::MeshWrapper>, 3> translate_handles_;
  std::array<std::shared_ptr<backend::MeshWrapper>, 3> rotate_handles_;
  std::array<std::shared_ptr<backend::MeshWrapper>, 3> scale_handles_;
  backend::draw::DrawPass pass_;
  std::shared_ptr<backend::Texture> colour_;
  std::shared_ptr<backend::Texture> depth_;
  GizmoAxes highlighted_;
  bool drawn_ = false;
  // What the texture holds, once drawn.
  DrawnFrom drawn_from_;
  std::optional<LastRead> last_read_;
};

} // namespace ostrel::engine
