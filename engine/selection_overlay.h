#pragma once
// What the selection filter draws over the editor pipe's image each frame: a translucent green
// hull over the selected object and the move gizmo, whose image is blended over a copy of the
// pipe's picture, so that the picture the outputs read stays as the camera drew it.
//
// Thread rules: main thread only, inside the renderer's frame. The hull and gizmo passes are
// executed within the frame; the gizmo copy is waited for at the start of the next frame.

#include <memory>

#include "backend/pass_base/camera.h"
#include "backend/passes/draw_pass.h"
#include "backend/passes/texture_copy_pass.h"
#include "base/image.h"
#include "engine/axis_gizmo.h"

namespace ostrel::engine {

class IGameObject;

class SelectionOverlay {
public:
  // The hull pass draws over what is there: no clears, blended by source alpha, no depth test.
  explicit SelectionOverlay(backend::Device& device);
  SelectionOverlay(const SelectionOverlay&) = delete;
  SelectionOverlay& operator=(const SelectionOverlay&) = delete;

  // The pipe's targets for this frame: the colour one is copied, the hull is drawn into the copy
  // against the depth one, and the gizmo is blended onto the copy.
  void set_pipe_targets(const std::shared_ptr<backend::Texture>& colour,
                        const std::shared_ptr<backend::Texture>& depth);
  // Hull and gizmo of the selected object over the copy, which is returned; empty (nothing
  // drawn or copied) while there is none or it has no translation component. `size` is the pipe
  // image's.
  std::shared_ptr<backend::Texture> frame(const backend::Camera& camera, const utils::ImgSize& size);

  void select(const std::shared_ptr<IGameObject>& object) { selected_ = object; }
  std::shared_ptr<IGameObject> selected() const { return selected_.lock(); }
  AxisGizmo& gizmo() { return gizmo_; }

private:
  // The picture copied into `shown_`, which has its size and format.
  void copy_picture();

  backend::draw::DrawPass highlight_;
  AxisGizmo gizmo_;
  backend::Device& device_;
  std::shared_ptr<backend::Texture> pipe_colour_;
  std::shared_ptr<backend::Texture> pipe_depth_;
  std::shared_ptr<backend::Texture> shown_;
  std::unique_ptr<backend::tex_utils::TextureCopyPass> copier_;
  std::weak_ptr<IGameObject> selected_;
};

} // namespace ostrel::engine
