#include "app/tasks/video_player_tasks.h"

#include <utility>

#include "app/workspace/model/app_backend.h"
#include "backend/graph/material_properties.h"
#include "engine/material_component.h"

namespace ostrel::kelvo {
namespace {

namespace mat = backend::material;

class ServiceVideoPlayerTasks final : public IVideoPlayerTasks {
public:
  explicit ServiceVideoPlayerTasks(std::shared_ptr<IAppService> service) : service_(std::move(service)) {}

  engine::Scene* get_scene() override { return &service_->get_backend().get_scene_model().get_scene(); }
  std::optional<std::filesystem::path> get_workspace_paths() override { return service_->get_workspace_paths(); }

  std::optional<backend::SamplerDesc> get_text_sampler(const engine::IGameObject& object) override {
    if (const std::shared_ptr<backend::Sampler> sampler = text_sampler(object, true)) {
      return sampler->get_desc();
    }
    return std::nullopt;
  }

  void set_text_sampler(const engine::IGameObject& object, const backend::SamplerDesc& desc) override {
    if (const std::shared_ptr<backend::Sampler> sampler = text_sampler(object, false)) {
      assets().get_sampler_store().update_sampler(sampler, desc);
    }
  }

  FilterFileServices file_services() override { return filter_file_services(service_); }

private:
  assets::AssetsManager& assets() { return service_->get_backend().get_assets_manager(); }

  // The sampler of the diffuse texture of the object's first material; `make` asks the store for one when the
  // material has none yet, and the material is read again, since the store files the new sampler there.
  std::shared_ptr<backend::Sampler> text_sampler(const engine::IGameObject& object, bool make) {
    const auto component = object.get_component<engine::MaterialComponent>();
    if (!component) {
      return nullptr;
    }
    // Read through const: the mutable list counts as a change of the draw list.
    const auto& materials = std::as_const(*component).materials();
    const std::shared_ptr<backend::Material> material = materials.empty() ? nullptr : materials.front().lock();
    if (!material) {
      return nullptr;
    }
    const std::optional<std::shared_ptr<backend::Texture>> texture = mat::get_diffuse_texture(material->properties);
    if (!texture || !*texture) {
      return nullptr;
    }
    std::shared_ptr<backend::Sampler> sampler = mat::get_texture_sampler(material->properties, *texture);
    if (!sampler && make) {
      assets().get_material_store().create_sampler(material, *texture);
      sampler = mat::get_texture_sampler(material->properties, *texture);
    }
    return sampler;
  }

  std::shared_ptr<IAppService> service_;
};

} // namespace

std::shared_ptr<IVideoPlayerTasks> make_video_player_tasks(std::shared_ptr<IAppService> service) {
  return std::make_shared<ServiceVideoPlayerTasks>(std::move(service));
}

} // namespace ostrel::kelvo
