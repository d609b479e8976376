#pragma once
// Settings shared by the passes that draw the scene opaquely into fresh targets.

#include "backend/pass_base/pass_target_binder.h"

namespace ostrel::backend {

// Clears colour to (0,0,0,0), depth to 1 and stencil to 1; blending off, depth test less.
inline PassSettings cleared_opaque_settings() {
  PassSettings settings;
  settings.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
  settings.clear_color_set = true;
  settings.clear_depth = 1.0;
  settings.clear_depth_set = true;
  settings.clear_stencil = 1;
  settings.clear_stencil_set = true;
  settings.own_blend_depth = true;
  settings.blend_enable = false;
  settings.src_color_factor = blend_src_alpha;
  settings.dst_color_factor = blend_inv_src_alpha;
  settings.src_alpha_factor = blend_src_alpha;
  settings.dst_alpha_factor = blend_inv_src_alpha;
  settings.depth_compare = compare_less;
  settings.depth_enable = true;
  return settings;
}

} // namespace ostrel::backend
