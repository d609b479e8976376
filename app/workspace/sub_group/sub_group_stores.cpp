/*
 * Walks trees of game objects and gives each distinct object, component, mesh, material, texture
 * and sampler an index. collect_stores keeps a queue of objects; for each new one it records the
 * object itself, then lets harvest add what its components refer to. Duplicates are dropped by the
 * stores' add, which compares the 64-bit identities computed by the unique_id overrides. The
 * object store doubles as the visited set of the walk.
 */
#include "app/workspace/sub_group/sub_group_stores.h"

#include <deque>
#include <stdexcept>

#include "backend/graph/material_properties.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/skybox_component.h"

namespace ostrel::engine::sub_group {

namespace {

template <typename P> std::uint64_t address_of(const P& pointer) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer.get()));
}

// Hands the same reference back, so checks can be nested around a dereference; an empty pointer
// throws std::invalid_argument before it is followed.
template <typename P> const P& required(const P& pointer, const char* what) {
  if (!pointer) {
    throw std::invalid_argument(std::string("An empty ") + what + " has no identity");
  }
  return pointer;
}

void harvest_materials(const MaterialComponent& component, StoreSet& stores) {
  namespace mat = backend::material;
  using Getter = std::optional<std::shared_ptr<backend::Texture>> (*)(const mat::MetaDataList&);
  // The slot order decides the texture numbering: in an empty store, a material with distinct
  // ambient and specular textures but no diffuse one gives them indices 0 and 1.
  static constexpr Getter slots[] = {mat::get_ambient_texture, mat::get_diffuse_texture, mat::get_specular_texture};
  for (const std::weak_ptr<backend::Material>& weak : component.materials()) {
    const std::shared_ptr<backend::Material> material = weak.lock();
    if (!material) {
      continue;
    }
    stores.materials->add(material);
    for (Getter get : slots) {
      const auto texture = get(material->properties);
      // The optional and the pointer inside it can each be empty; adding a null texture would make
      // TextureStore::unique_id throw.
      if (!texture || !*texture) {
        continue;
      }
      if (const std::shared_ptr<backend::Sampler> sampler = mat::get_texture_sampler(material->properties, *texture)) {
        stores.samplers->add(sampler);
      }
      stores.textures->add(*texture);
    }
  }
}

void harvest(const IGameObject& object, StoreSet& stores) {
  if (const auto* meshes = object.find_component<MeshComponent>(); meshes && meshes->meshes()) {
    for (const auto& mesh : *meshes->meshes()) {
      // Both the wrapper and its device mesh are tested, since MeshStore::unique_id throws if
      // either is missing.
      if (mesh && mesh->mesh) {
        stores.meshes->add(mesh);
      }
    }
  }
  if (const auto* materials = object.find_component<MaterialComponent>()) {
    harvest_materials(*materials, stores);
  }
  if (const auto* sky = object.find_component<SkyboxComponent>();
      sky && sky->get_texture() && sky->get_texture()->texture) {
    stores.textures->add(sky->get_texture()->texture);
  }
  for (const auto& [type, component] : object.component_service().get_components()) {
    stores.components->add({type, component});
  }
}

} // namespace

std::uint64_t MeshStore::unique_id(const std::shared_ptr<backend::MeshWrapper>& mesh) const {
  return required(required(mesh, "mesh")->mesh, "mesh")->id;
}

std::uint64_t TextureStore::unique_id(const std::shared_ptr<backend::Texture>& texture) const {
  return required(texture, "texture")->id;
}

std::uint64_t SamplerStore::unique_id(const std::shared_ptr<backend::Sampler>& sampler) const {
  return required(sampler, "sampler")->id;
}

std::uint64_t MaterialStore::unique_id(const std::shared_ptr<backend::Material>& material) const {
  // Going through 32 bits widens with zeros: if the id is signed, -1 becomes 4294967295 and not a
  // 64-bit value with all bits set.
  return static_cast<std::uint32_t>(required(material, "material")->id);
}

// An empty pack has address 0 and does not throw, so find can pass over placeholders while it
// looks for a real component.
std::uint64_t ComponentStore::unique_id(const CompStorePack& pack) const { return address_of(pack.component); }

std::uint64_t ObjStore::unique_id(const std::shared_ptr<IGameObject>& object) const { return address_of(object); }

StoreSet::StoreSet()
    : meshes(std::make_unique<MeshStore>()), textures(std::make_unique<TextureStore>()),
      samplers(std::make_unique<SamplerStore>()), materials(std::make_unique<MaterialStore>()),
      components(std::make_unique<ComponentStore>()), objects(std::make_unique<ObjStore>()) {}

// Objects and components first: they refer to the assets.
StoreSet::~StoreSet() {
  objects.reset();
  components.reset();
  materials.reset();
  samplers.reset();
  textures.reset();
  meshes.reset();
}

StoreSet collect_stores(const std::vector<std::shared_ptr<IGameObject>>& roots) {
  StoreSet stores;
  // Objects are taken from the front and children added at the back: roots A and B, with C under
  // A, are numbered 0, 1 and 2.
  std::deque<std::shared_ptr<IGameObject>> queue(roots.begin(), roots.end());
  while (!queue.empty()) {
    const std::shared_ptr<IGameObject> object = std::move(queue.front());
    queue.pop_front();
    // An object met again (a tree with a loop) would be walked forever.
    if (!object || stores.objects->find(object)) {
      continue;
    }
    stores.objects->add(object);
    harvest(*object, stores);
    for (auto& child : object->children()) {
      queue.push_back(std::move(child));
    }
  }
  return stores;
}

} // namespace ostrel::engine::sub_group
