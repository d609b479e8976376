#pragma once
// The components that place an object and make it drawn: transform, meshes
// and materials (the graphics flag's serializer lives with the registry).

#include <memory>

#include "app/workspace/components/template_serializer.h"
#include "app/workspace/store/device_stores.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/translation_component.h"

namespace ostrel::kelvo {

// {"rotate", "scale", "translate"}, each {"X", "Y", "Z"}; the sub-group file writes the same.
nlohmann::json translation_data(const engine::TranslationComponent& component);
// The reverse; every key is required.
std::shared_ptr<engine::TranslationComponent> read_translation(const nlohmann::json& data);

class TranslationLoaderSaver : public ITemplateSerializer<engine::TranslationComponent> {
public:
  TranslationLoaderSaver() : ITemplateSerializer("Translation") {}
  nlohmann::json save(const std::shared_ptr<engine::TranslationComponent>& component) override;
  std::shared_ptr<engine::TranslationComponent> load(const nlohmann::json& data) override;
};

// {"meshes": [mesh store positions]}; empty entries of the list are left out.
class MeshLoaderSaver : public ITemplateSerializer<engine::MeshComponent> {
public:
  explicit MeshLoaderSaver(MeshStore& meshes) : ITemplateSerializer("Mesh"), meshes_(meshes) {}
  nlohmann::json save(const std::shared_ptr<engine::MeshComponent>& component) override;
  // Elements that are not numbers are skipped.
  std::shared_ptr<engine::MeshComponent> load(const nlohmann::json& data) override;

private:
  MeshStore& meshes_;
};

// {"materials": [material store positions]}.
class MaterialLoaderSaver : public ITemplateSerializer<engine::MaterialComponent> {
public:
  explicit MaterialLoaderSaver(MaterialStore& materials) : ITemplateSerializer("Material"), materials_(materials) {}
  nlohmann::json save(const std::shared_ptr<engine::MaterialComponent>& component) override;
  std::shared_ptr<engine::MaterialComponent> load(const nlohmann::json& data) override;

private:
  MaterialStore& materials_;
};

} // namespace ostrel::kelvo
