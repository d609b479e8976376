/*
 * Construction hands the texture to the current renderer and keeps the plain pointer it returns,
 * without owning it.
 */
#include "engine/skybox_component.h"

#include "engine/renderer_access.h"

namespace ostrel::engine {

SkyboxComponent::SkyboxComponent(const std::shared_ptr<backend::Texture>& texture)
    : skybox_(current_renderer().create_skybox_texture(texture)) {}

} // namespace ostrel::engine
