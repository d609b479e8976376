#pragma once
// The scene's environment box (skybox), stored in the renderer.

#include <cstdint>
#include <memory>

#include "backend/pass_base/texture.h"

namespace ostrel::backend {

struct EnvBox {
  std::shared_ptr<Texture> texture; // a cube map
  std::int32_t texture_number = 1;
};

} // namespace ostrel::backend
