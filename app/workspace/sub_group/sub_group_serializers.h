#pragma once
// The sub-group file's component serializers: five component classes, whose
// meshes, materials and sky textures are named by their indices in the
// file's own stores. A fresh query is made for every export and import.
//
// Thread rules: none; one export or import on one thread.

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/workspace/sub_group/sub_group_stores.h"
#include "engine/graphics_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/skybox_component.h"
#include "engine/translation_component.h"

namespace ostrel::engine::sub_group {

class IComponentSerializer {
public:
  explicit IComponentSerializer(std::string serializer_name) : name(std::move(serializer_name)) {}
  virtual ~IComponentSerializer() = default;
  virtual nlohmann::json serialize(const std::shared_ptr<IComponent>& component) = 0;
  // The class and the new component; the component may be empty.
  virtual CompStorePack deserialize(const nlohmann::json& data) = 0;
  // Nothing in this family refers to other components.
  virtual void add_refs(const std::shared_ptr<IComponent>& /*component*/, ComponentStore& /*store*/) {}

  // Points the five store references at `stores`; done before every file operation.
  void set_stores(StoreSet& stores);

  // The key in the component table.
  std::string name;
  // Not owned; valid while the StoreSet of the operation in progress lives.
  ComponentStore* components = nullptr;
  MeshStore* meshes = nullptr;
  TextureStore* textures = nullptr;
  SamplerStore* samplers = nullptr;
  MaterialStore* materials = nullptr;
};

// A serializer of one component class C.
template <class C> class ITemplateSerializer : public IComponentSerializer {
public:
  using IComponentSerializer::IComponentSerializer;
  virtual nlohmann::json save(const C& component) = 0;
  virtual std::shared_ptr<C> load(const nlohmann::json& data) = 0;

  // std::invalid_argument for a component of another class.
  nlohmann::json serialize(const std::shared_ptr<IComponent>& component) override {
    const auto* typed = dynamic_cast<const C*>(component.get());
    if (typed == nullptr) {
      throw std::invalid_argument("Component is not handled by the " + name + " serializer");
    }
    return save(*typed);
  }
  CompStorePack deserialize(const nlohmann::json& data) override { return {typeid(C), load(data)}; }
};

class ICompSerializerQuery {
public:
  virtual ~ICompSerializerQuery() = default;
  // The last registration for a class wins; the one it replaces is destroyed.
  virtual void add_serializer(std::unique_ptr<IComponentSerializer> serializer, const std::type_info& type) = 0;
  // The serializer of exactly that class, or null.
  virtual IComponentSerializer* find_serializer(std::type_index type) const = 0;
  // Every serializer, in the registry's order.
  virtual std::vector<IComponentSerializer*> list_serializers() const = 0;
};

class CompSerializerQuery final : public ICompSerializerQuery {
public:
  void add_serializer(std::unique_ptr<IComponentSerializer> serializer, const std::type_info& type) override;
  IComponentSerializer* find_serializer(std::type_index type) const override;
  std::vector<IComponentSerializer*> list_serializers() const override;

private:
  std::map<std::type_index, std::unique_ptr<IComponentSerializer>> serializers_;
};

// {"rotate", "scale", "translate"}, each {"X", "Y", "Z"}.
class TranslationLoaderSaver final : public ITemplateSerializer<TranslationComponent> {
public:
  TranslationLoaderSaver() : ITemplateSerializer("Translation") {}
  nlohmann::json save(const TranslationComponent& component) override;
  std::shared_ptr<TranslationComponent> load(const nlohmann::json& data) override;
};

// {"Enable": the drawn flag}.
class GraphicsLoaderSaver final : public ITemplateSerializer<GraphicsComponent> {
public:
  GraphicsLoaderSaver() : ITemplateSerializer("Graphics") {}
  nlohmann::json save(const GraphicsComponent& component) override;
  std::shared_ptr<GraphicsComponent> load(const nlohmann::json& data) override;
};

// {"meshes": [MeshStore indices]}; null for an empty list.
class MeshLoaderSaver final : public ITemplateSerializer<MeshComponent> {
public:
  MeshLoaderSaver() : ITemplateSerializer("Mesh") {}
  nlohmann::json save(const MeshComponent& component) override;
  std::shared_ptr<MeshComponent> load(const nlohmann::json& data) override;
};

// {"materials": [MaterialStore indices]}; null when no listed material exists.
class MaterialLoaderSaver final : public ITemplateSerializer<MaterialComponent> {
public:
  MaterialLoaderSaver() : ITemplateSerializer("Material") {}
  nlohmann::json save(const MaterialComponent& component) override;
  std::shared_ptr<MaterialComponent> load(const nlohmann::json& data) override;
};

// {"SkyBox": TextureStore index}; null without a sky texture, which reads as an empty component.
class SkyBoxLoaderSaver final : public ITemplateSerializer<SkyboxComponent> {
public:
  SkyBoxLoaderSaver() : ITemplateSerializer("SkyBox") {}
  nlohmann::json save(const SkyboxComponent& component) override;
  std::shared_ptr<SkyboxComponent> load(const nlohmann::json& data) override;
};

// The five serializers above, registered in that order.
std::unique_ptr<CompSerializerQuery> make_comp_serializer_query();

} // namespace ostrel::engine::sub_group
