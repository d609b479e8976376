/*
 * Takes one import from the parsed model to objects in the application's scene. The run calls for
 * a file, a memory block or a finished read all end in run_scene, which makes the stage objects in
 * the order they depend on each other and keeps them as members until the next run replaces them.
 * The assembly then walks the tree's nodes and asks the mesh, bone and material stages, by index,
 * what belongs on each object. Attaching the tree is the last step.
 */
#include "modelio/import_context.h"

#include <map>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <spdlog/spdlog.h>

#include "backend/device/resource_handles.h"
#include "backend/graph/material.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "base/text.h"
#include "engine/game_object.h"
#include "engine/graphics_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/skeleton_component.h"
#include "modelio/animation_importer.h"
#include "modelio/bone_registry.h"
#include "modelio/logger.h"
#include "modelio/material_importer.h"
#include "modelio/mesh_importer.h"
#include "modelio/node_tree.h"
#include "modelio/texture_reader.h"

namespace ostrel::modelIO {

namespace {

// The engine's skeleton entry of one bone record: the bone objects, the root and one pose each.
engine::SkeletonComponent::Entry skeleton_entry(const BoneRecord& record) {
  engine::SkeletonComponent::Entry entry;
  entry.bones.assign(record.bone_objects.begin(), record.bone_objects.end());
  entry.root = record.root_bone;
  entry.block.bones.resize(record.bone_objects.size());
  return entry;
}

// Images the model carries come from the model, each made once; other names go to `loader`.
TextureLoader with_embedded(const aiScene& scene, backend::IDeviceContext<0>& device, const TextureLoader& loader) {
  if (scene.mNumTextures == 0) {
    return loader;
  }
  // The cache is shared because a TextureLoader may be copied, and every copy should find the
  // images already made. The transparent comparator lets a string_view be looked up without
  // building a string.
  auto made = std::make_shared<std::map<std::string, std::shared_ptr<backend::Texture>, std::less<>>>();
  // Scene and device are captured by reference, so this loader may be called only while both are
  // alive.
  return [&scene, &device, loader, made](std::string_view name) -> std::shared_ptr<backend::Texture> {
    auto found = made->find(name);
    if (found == made->end()) {
      const aiTexture* embedded = scene.GetEmbeddedTexture(std::string(name).c_str());
      if (embedded == nullptr) {
        return loader ? loader(name) : nullptr;
      }
      if (embedded->mHeight != 0) {
        get_logger()->error("Texture {} embedded in the model is a texel array, which is not read", name);
      }
      // A failed read is stored as null too, so the next request for that name throws below
      // without reading again.
      found = made->emplace(std::string(name), embedded_texture(scene, name, device)).first;
    }
    // Its error is logged once, when it was read.
    if (!found->second) {
      // Thrown rather than returned as null, because the material importer answers a null with
      // "not found" warnings and this exception with silence.
      throw TextureUnreadable(std::string(name));
    }
    return found->second;
  };
}

} // namespace

ImportContext::ImportContext(SceneGetter scene_getter, backend::IDeviceContext<0>& device,
                             backend::MaterialManager& materials, const TextureMap* textures)
    : scene_getter_(std::move(scene_getter)), device_(device), material_manager_(materials), textures_(textures) {}

// Defined here, where the stage classes are complete: the header only declares them, and
// unique_ptr needs the full type to delete.
ImportContext::~ImportContext() = default;

std::shared_ptr<engine::IGameObject> ImportContext::run_file(const std::string& path, const TextureLoader& loader) {
  return run_read(read_model_file(path), loader, true);
}

std::shared_ptr<engine::IGameObject> ImportContext::run_memory(gsl::span<unsigned char> data, const std::string& hint,
                                                               const TextureLoader& loader) {
  return run_read(read_model_memory(std::span<const unsigned char>(data.data(), data.size()), hint), loader, false);
}

std::shared_ptr<engine::IGameObject> ImportContext::run_read(ModelRead read, const TextureLoader& loader,
                                                             bool tasks_first) {
  if (!read.scene) {
    cause_ = read.cause;
    return nullptr;
  }
  // `read` is held by value, so the scene lives through the whole run, and passing it as owned
  // lets its mesh arrays be freed on the way.
  return run_scene(*read.scene, loader, tasks_first, read.scene.get());
}

std::shared_ptr<engine::IGameObject> ImportContext::run_scene(const aiScene& scene, const TextureLoader& loader,
                                                              bool tasks_first, aiScene* owned) {
  bones_ = std::make_unique<BoneRegistry>();
  tree_ = std::make_unique<NodeTree>(&scene, scene_getter_);
  // Needs the finished tree to find each channel's node, and throws on an unknown one before the
  // mesh stage has started.
  animations_ = std::make_unique<AnimationImporter>(scene, *tree_);
  MeshImporter::Uploaded release;
  // Without ownership `release` stays empty and the caller's scene is left untouched. With it, no
  // step after the mesh stage may read vertices or faces; the assembly uses only names, bones and
  // material indices.
  if (owned == &scene) {
    release = [owned](unsigned index) { release_mesh_arrays(*owned->mMeshes[index]); };
  }
  cause_.clear();
  note_.clear();
  meshes_ = std::make_unique<MeshImporter>(scene, *bones_, *tree_, device_, std::move(release));
  // Tested first: with no meshes both counts are 0, so the next branch would match as well and
  // give the wrong note.
  if (meshes_->size() == 0) {
    note_ = "The model holds no meshes, nothing to draw: it comes in as an empty group";
    get_logger()->warn(note_);
  } else if (meshes_->left_out() == meshes_->size()) {
    note_ = "The model has no triangles, only points, lines or empty meshes, which are not imported: it comes in as "
            "an empty group";
    get_logger()->warn(note_);
  } else if (meshes_->left_out() > 0) {
    get_logger()->info("{} of the model's {} meshes have no triangles (points, lines or no vertices) and are left out",
                       meshes_->left_out(), meshes_->size());
  }
  // Materials cannot be taken back from the manager, so they come after every step that reads
  // the model and may fail.
  static const TextureMap none;
  materials_ = std::make_unique<MaterialImporter>(scene, textures_ != nullptr ? *textures_ : none, material_manager_,
                                                  with_embedded(scene, device_, loader));
  std::shared_ptr<engine::IGameObject> root;
  // The tasks can come before the assembly because the action components they go into were added
  // when the animation stage was built.
  if (tasks_first) {
    import_animations(scene);
    root = assemble_objects(scene);
  } else {
    root = assemble_objects(scene);
    import_animations(scene);
  }
  // Only a complete model enters the scene.
  tree_->attach();
  return root;
}

void ImportContext::import_animations(const aiScene& scene) {
  for (unsigned a = 0; scene.mAnimations != nullptr && a < scene.mNumAnimations; ++a) {
    spdlog::info("Animation {}", scene.mAnimations[a]->mName.C_Str());
    animations_->create_tasks(a);
  }
}

std::shared_ptr<engine::IGameObject> ImportContext::assemble_objects(const aiScene& scene) {
  auto log = get_logger();
  for (const auto& [node, object] : tree_->objects()) {
    if (node->mName.length > 0) {
      object->set_name(utils::utf8_or_latin1(node->mName.C_Str()));
    } else {
      // The counter is a member, so the numbers run on over the whole tree and over further runs
      // of this context: Node 0, Node 1 and so on.
      object->set_name(fmt::format("Node {}", unnamed_nodes_++));
    }
    if (node->mNumMeshes == 0 || node->mMeshes == nullptr) {
      continue;
    }
    NodeMeshes collected = collect_node_meshes(*node, scene);
    // A node whose meshes were all left out draws nothing.
    if (collected.meshes->empty()) {
      continue;
    }
    object->add_component(std::make_shared<engine::MeshComponent>());
    object->add_component(std::make_shared<engine::GraphicsComponent>());
    object->get_component<engine::MeshComponent>()->meshes() = collected.meshes;
    const std::string& name = object->name();
    log->debug("igame_node {} has meshcomponent", name);
    log->debug("igame_node mesh size {}", collected.meshes->size());
    for (const auto& wrapper : *collected.meshes) {
      log->debug("igame_node {} mesh id: {} name: {}", name, wrapper->mesh->id, wrapper->mesh->name);
    }
    log->debug("igame_node {} has graphicscomponent", name);
    if (!collected.bones.empty()) {
      auto skeleton = std::make_shared<engine::SkeletonComponent>();
      for (const auto& record : collected.bones) {
        skeleton->entries().push_back(skeleton_entry(record));
      }
      object->add_component(skeleton);
    }
    if (!collected.materials.empty()) {
      auto materials = std::make_shared<engine::MaterialComponent>();
      auto& list = materials->materials();
      list.insert(list.end(), collected.materials.begin(), collected.materials.end());
      object->add_component(materials);
      log->debug("igame_node {} has materialcomponent", name);
      log->debug("igame_node material size {}", list.size());
    }
  }
  return tree_->root_object();
}

NodeMeshes ImportContext::collect_node_meshes(const aiNode& node, const aiScene& scene) {
  NodeMeshes out;
  out.meshes = std::make_shared<std::vector<std::shared_ptr<backend::MeshWrapper>>>();
  auto log = get_logger();
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    const unsigned index = node.mMeshes[i];
    // The index comes from the file. One past the end, such as 7 of 5, is logged and skipped
    // before it can reach the mesh array.
    if (index >= scene.mNumMeshes) {
      log->error("Node {} names mesh {} of {}", node.mName.C_Str(), index, scene.mNumMeshes);
      continue;
    }
    const aiMesh& mesh = *scene.mMeshes[index];
    spdlog::debug("{}", mesh.mName.C_Str());
    const std::shared_ptr<backend::MeshWrapper>& wrapper = meshes_->mesh(index);
    // A mesh that was left out has no wrapper; skipping it here also keeps its bones and material
    // off the object.
    if (!wrapper) {
      continue;
    }
    if (mesh.mBones != nullptr && mesh.mNumBones > 0) {
      if (const BoneRecord* record = bones_->for_mesh(index)) {
        spdlog::debug("Bones Present for Mesh {}", mesh.mName.C_Str());
        // A copy, as the registry keeps its record. Only skinned meshes add one: if just the
        // second of two meshes has bones, bones[0] belongs to meshes[1].
        out.bones.push_back(*record);
      }
    }
    auto material = materials_->material(mesh.mMaterialIndex);
    // Expired when the material stage has no entry for this index or the material is gone; the
    // mesh is kept all the same.
    if (!material.expired()) {
      out.materials.push_back(std::move(material));
    } else {
      log->error("no material for mesh {} at index {}", mesh.mName.C_Str(), mesh.mMaterialIndex);
    }
    out.meshes->push_back(wrapper);
  }
  return out;
}

} // namespace ostrel::modelIO
