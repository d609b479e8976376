#pragma once
// The main window as the renderer sees it: a camera, a window screen titled "Kelvo Editor" with
// the application icon, and the pipe that draws the one into the other.
//
// Thread rules: main thread only.

#include "backend/graph/backend.h"

namespace ostrel::kelvo {

class PrimarySurfaceContext {
public:
  // Makes the camera, the 800 x 600 window screen and the pipe in `backend`'s renderer. The
  // window itself opens on the renderer's next frame.
  explicit PrimarySurfaceContext(backend::Backend& backend);
  PrimarySurfaceContext(const PrimarySurfaceContext&) = delete;
  PrimarySurfaceContext& operator=(const PrimarySurfaceContext&) = delete;

  // All four live in the renderer and are not owned.
  backend::Backend* backend = nullptr;
  backend::Camera* camera = nullptr;
  backend::Screen* screen = nullptr;
  backend::TransformPipe* pipe = nullptr;
};

} // namespace ostrel::kelvo
