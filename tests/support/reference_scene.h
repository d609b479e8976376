#pragma once
// The reference scene, as tests and benchmarks draw it through the renderer: a ground plane; a
// textured box, a sphere and a cone; one directional, one spot and one point light, all asked to
// cast shadows; and a skybox whose six faces carry their names ("RIGHT", "LEFT", "TOP",
// "BOTTOM", "FRONT", "BACK" for +x, -x, +y, -y, +z, -z) in white on a colour of their own, with
// a yellow mark in each face's top-left corner.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/image.h"
#include "backend/graph/renderer_impl.h"
#include "backend/pass_base/mesh_wrapper.h"

namespace test_support {

using namespace ostrel;
using namespace ostrel::backend;

// The six labelled faces, `size` x `size` RGBA8, in cube-layer order (+x, -x, +y, -y, +z, -z).
std::vector<utils::Image> labelled_sky_faces(std::uint32_t size);
// Face `layer`'s background colour (RGB).
std::array<unsigned char, 3> sky_face_colour(std::size_t layer);

class ReferenceScene {
public:
  // A renderer over `materials_path` on `device`, with `cameras` cameras of `size` and vertical
  // field of view `fovy` (degrees); camera k sits a little to the side of camera k - 1. Without
  // `shadows` no light casts any.
  ReferenceScene(Device& device, const std::string& materials_path, const utils::ImgSize& size, std::size_t cameras = 1,
                 double fovy = 45.0, bool shadows = true);
  ~ReferenceScene();

  // Pushes the frame's materials, instances and meshes, then renders it.
  void frame();
  // Camera `index`'s picture of the last frame, once its passes have finished.
  std::shared_ptr<Texture> picture(std::size_t index = 0);
  // The renderer's camera record `index` (to aim it elsewhere).
  Camera& camera(std::size_t index = 0);

  std::unique_ptr<RendererImpl> renderer;

private:
  struct Object {
    std::shared_ptr<MeshWrapper> mesh;
    Instance at;
    std::shared_ptr<Material> material;
  };

  Device& device_;
  std::vector<std::uint32_t> cameras_;
  std::vector<Object> objects_;
};

} // namespace test_support
