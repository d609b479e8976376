#pragma once
// Puts a cube-map sky behind the scene; the renderer keeps the one skybox.

#include <memory>

#include "backend/graph/env_box.h"
#include "engine/comp_service_handle.h"
#include "engine/component.h"

namespace ostrel::engine {

class SkyboxComponent final : public IComponent, public CompServiceHandle {
public:
  // Makes `texture` the renderer's skybox; std::invalid_argument when it is no cube map.
  explicit SkyboxComponent(const std::shared_ptr<backend::Texture>& texture);

  // Skyboxes are not copied: empty.
  std::shared_ptr<IComponent> clone() const override { return {}; }

  backend::EnvBox* get_texture() const { return skybox_; }

private:
  backend::EnvBox* skybox_;
};

} // namespace ostrel::engine
