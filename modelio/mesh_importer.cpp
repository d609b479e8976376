#include "modelio/mesh_importer.h"

#include <any>
#include <cmath>
#include <cstring>
#include <future>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include <assimp/scene.h>
#include <spdlog/spdlog.h>

#include "backend/device/device_context.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "base/text.h"
#include "engine/game_object.h"
#include "modelio/bone_registry.h"
#include "modelio/node_tree.h"
#include "platform/sys/thread_name.h"

namespace ostrel::modelIO {

namespace {

constexpr std::uint32_t float_kind = 0;
constexpr std::uint32_t unsigned_kind = 1;
constexpr std::uint32_t position_location = 0;
constexpr std::uint32_t normal_location = 2;
constexpr std::uint32_t tex_coord_location = 3;
constexpr std::uint32_t bone_id_location = 5;
constexpr std::uint32_t weight_location = 6;
// Below this many vertices and faces a mesh's arrays are filled faster than helpers start.
constexpr std::uint64_t parallel_gather_from = 65536;

template <class T, std::size_t N>
void upload(backend::IDeviceContext<0>& context, std::uint32_t mesh, const std::vector<std::array<T, N>>& data,
            std::uint32_t kind, std::uint32_t location) {
  if (data.empty()) {
    return;
  }
  const std::vector<std::array<T, N>>* pointer = &data;
  context.update_attribute(mesh, std::any(pointer), kind, sizeof(T), sizeof(T) * N, location);
}

// The four heaviest influences of one vertex, heaviest first, and how many it had in all.
struct TopInfluences {
  std::uint32_t count = 0;
  std::array<std::uint32_t, 4> bones{};
  std::array<float, 4> weights{};

  void add(std::uint32_t bone, float weight) {
    const std::size_t kept = count < 4 ? count : 4;
    ++count;
    std::size_t at = kept;
    while (at > 0 && weights[at - 1] < weight) {
      --at;
    }
    if (at >= 4) {
      return;
    }
    for (std::size_t i = (kept < 4 ? kept : 3); i > at; --i) {
      bones[i] = bones[i - 1];
      weights[i] = weights[i - 1];
    }
    bones[at] = bone;
    weights[at] = weight;
  }

  // The three heaviest keep their weights; the last stored slot takes the rest of the unit weight.
  BoneInfluence influence() const {
    BoneInfluence out;
    if (count == 0) {
      return out;
    }
    const std::size_t k = count - 1 < 3 ? count - 1 : 3;
    float rest = 1.0f;
    for (std::size_t i = 0; i < k; ++i) {
      out.bone_ids[i] = bones[i];
      out.weights[i] = weights[i];
      rest -= weights[i];
    }
    out.bone_ids[k] = bones[k];
    out.weights[k] = rest;
    return out;
  }
};

// Runs `work` on a helper thread, or here and now when no thread can be had; `work` must outlive
// the future, whose destruction waits for it.
template <class Work> std::future<void> beside(const Work& work) {
  try {
    return std::async(std::launch::async, [&work] {
      platform::set_current_thread_name("mesh arrays");
      work();
    });
  } catch (const std::system_error&) {
    work();
    std::promise<void> done;
    done.set_value();
    return done.get_future();
  }
}

std::array<float, 4> xyzw(const aiQuaternion& q) { return {q.x, q.y, q.z, q.w}; }
std::array<float, 3> xyz(const aiVector3D& v) { return {v.x, v.y, v.z}; }

} // namespace

void release_mesh_arrays(aiMesh& mesh) {
  delete[] mesh.mVertices;
  delete[] mesh.mNormals;
  delete[] mesh.mTangents;
  delete[] mesh.mBitangents;
  mesh.mVertices = mesh.mNormals = mesh.mTangents = mesh.mBitangents = nullptr;
  for (auto& set : mesh.mColors) {
    delete[] set;
    set = nullptr;
  }
  for (auto& set : mesh.mTextureCoords) {
    delete[] set;
    set = nullptr;
  }
  delete[] mesh.mFaces;
  mesh.mFaces = nullptr;
  mesh.mNumVertices = 0;
  mesh.mNumFaces = 0;
}

MeshImporter::MeshImporter(const aiScene& scene, BoneRegistry& bones, const NodeTree& tree,
                           backend::IDeviceContext<0>& context, Uploaded uploaded)
    : bones_(bones), tree_(tree), context_(context), uploaded_(std::move(uploaded)) {
  import_meshes(scene);
}

void MeshImporter::import_meshes(const aiScene& scene) {
  spdlog::debug("Import Meshes");
  meshes_.reserve(scene.mNumMeshes);
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    const aiMesh& mesh = *scene.mMeshes[m];
    spdlog::debug("{}", mesh.mName.C_Str());
    MeshArrays arrays = gather_arrays(mesh);
    if (arrays.triangles.empty()) {
      // Drawn without indices, its vertex list would be read as triangles it does not have.
      spdlog::debug("Mesh {} has no triangle and is left out", mesh.mName.C_Str());
      meshes_.push_back(nullptr);
      ++left_out_;
      if (uploaded_) {
        uploaded_(m);
      }
      continue;
    }
    if (mesh.mBones != nullptr && mesh.mNumBones > 0) {
      arrays.influences = collect_bone_influences(bones_, m, mesh, tree_);
    }
    const std::string name = utils::utf8_or_latin1(mesh.mName.C_Str());
    // Nothing reads the reader's mesh past this point, so a large one is given back while its copy
    // goes onto the device (joined before the next mesh, or when the build throws).
    const auto give_back = [this, m] { uploaded_(m); };
    std::future<void> given_back;
    if (uploaded_ && std::uint64_t{mesh.mNumVertices} + mesh.mNumFaces >= parallel_gather_from) {
      given_back = beside(give_back);
    }
    meshes_.push_back(build_mesh(arrays, context_, name));
    if (given_back.valid()) {
      given_back.get();
    } else if (uploaded_) {
      uploaded_(m);
    }
  }
}

MeshArrays MeshImporter::gather_arrays(const aiMesh& mesh) {
  // Positions and normals are copied whole: the reader's vectors are three floats, as ours are.
  static_assert(std::is_same_v<ai_real, float> && sizeof(aiVector3D) == sizeof(std::array<float, 3>));
  MeshArrays arrays;
  const unsigned vertices = mesh.mVertices != nullptr ? mesh.mNumVertices : 0;
  const unsigned faces = mesh.mFaces != nullptr ? mesh.mNumFaces : 0;
  const auto positions = [&] {
    arrays.positions.resize(vertices);
    std::memcpy(arrays.positions.data(), mesh.mVertices, sizeof(aiVector3D) * vertices);
  };
  const auto normals = [&] {
    if (mesh.HasNormals() && vertices > 0) {
      arrays.normals.resize(vertices);
      std::memcpy(arrays.normals.data(), mesh.mNormals, sizeof(aiVector3D) * vertices);
    }
  };
  const auto tex_coords = [&] {
    arrays.tex_coords.resize(vertices);
    if (const aiVector3D* uvs = mesh.mTextureCoords[0]) {
      for (unsigned j = 0; j < vertices; ++j) {
        arrays.tex_coords[j] = {uvs[j].x, uvs[j].y};
      }
    }
  };
  const auto triangles = [&] {
    arrays.triangles.resize(faces);
    std::size_t kept = 0;
    for (unsigned f = 0; f < faces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices > 3) {
        throw std::runtime_error("No of Faces > 3");
      }
      // Triangulation keeps points and lines as they are; they have no triangle to give.
      if (face.mNumIndices < 3 || face.mIndices == nullptr) {
        continue;
      }
      const std::array<std::uint32_t, 3> triangle{face.mIndices[0], face.mIndices[1], face.mIndices[2]};
      if (triangle[0] >= vertices || triangle[1] >= vertices || triangle[2] >= vertices) {
        continue;
      }
      arrays.triangles[kept++] = triangle;
    }
    arrays.triangles.resize(kept);
  };
  if (std::uint64_t{vertices} + faces < parallel_gather_from) {
    positions();
    normals();
    tex_coords();
    triangles();
    return arrays;
  }
  // Each array of a large mesh is its own pass over memory (and the page faults of a fresh
  // allocation), so they are filled side by side; every helper is joined before anything returns.
  std::future<void> copied[] = {beside(positions), beside(normals), beside(tex_coords)};
  triangles();
  for (std::future<void>& done : copied) {
    done.get();
  }
  return arrays;
}

std::vector<BoneInfluence> MeshImporter::collect_bone_influences(BoneRegistry& bones, unsigned mesh_index,
                                                                 const aiMesh& mesh, const NodeTree& tree) {
  std::vector<TopInfluences> top(mesh.mVertices != nullptr ? mesh.mNumVertices : 0);
  auto record = std::make_unique<BoneRecord>();
  record->bone_objects.reserve(mesh.mNumBones);
  record->bone_data.reserve(mesh.mNumBones);
  for (unsigned b = 0; b < mesh.mNumBones; ++b) {
    const aiBone& bone = *mesh.mBones[b];
    auto object = tree.find_object(bone.mName.C_Str());
    if (!object) {
      // The mesh is drawn without that bone's pull, as if its vertices had no weight on it.
      if (bones.first_missing(bone.mName.C_Str())) {
        spdlog::warn("Bone {} names no node; the mesh is imported without it", bone.mName.C_Str());
      }
      continue;
    }
    aiVector3D scaling(1.0f, 1.0f, 1.0f);
    aiQuaternion rotation;
    aiVector3D position;
    bone.mOffsetMatrix.Decompose(scaling, rotation, position);
    const auto index = static_cast<std::uint32_t>(record->bone_objects.size());
    record->bone_objects.push_back(std::move(object));
    BoneData data;
    data.offset_rotation = xyzw(rotation);
    data.offset_position = xyz(position);
    data.offset_scale = xyz(scaling);
    record->bone_data.push_back(data);
    for (unsigned w = 0; bone.mWeights != nullptr && w < bone.mNumWeights; ++w) {
      const aiVertexWeight& weight = bone.mWeights[w];
      // A weight for a vertex the mesh does not have, or one that is no number, moves nothing.
      if (weight.mVertexId >= top.size() || !std::isfinite(weight.mWeight)) {
        continue;
      }
      top[weight.mVertexId].add(index, weight.mWeight);
    }
  }
  if (record->bone_objects.empty()) {
    return {};
  }
  std::size_t root = 0;
  std::size_t root_depth = 0;
  for (std::size_t b = 0; b < record->bone_objects.size(); ++b) {
    const std::size_t depth = bone_depth(*record->bone_objects[b]);
    if (b == 0 || depth < root_depth) {
      root = b;
      root_depth = depth;
    }
  }
  record->root_bone = record->bone_objects[root];
  bones.add(mesh_index, std::move(record));

  std::vector<BoneInfluence> influences;
  influences.reserve(top.size());
  for (const auto& vertex : top) {
    influences.push_back(vertex.influence());
  }
  return influences;
}

std::size_t MeshImporter::bone_depth(const engine::IGameObject& bone) {
  std::size_t depth = 0;
  for (auto parent = bone.parent().lock(); parent; parent = parent->parent().lock()) {
    ++depth;
  }
  return depth;
}

std::shared_ptr<backend::MeshWrapper>
MeshImporter::build_mesh(const MeshArrays& arrays, backend::IDeviceContext<0>& context, const std::string& name) {
  auto mesh = context.create_mesh(backend::Mesh::draw_mode_std::triangles);
  mesh->set_name(name);
  auto wrapper = std::make_shared<backend::MeshWrapper>(backend::MeshWrapper{std::move(mesh), false});
  const std::uint32_t id = wrapper->mesh->id;
  upload(context, id, arrays.positions, float_kind, position_location);
  upload(context, id, arrays.normals, float_kind, normal_location);
  upload_bone_influences(context, *wrapper, arrays.influences);
  if (!arrays.triangles.empty()) {
    const std::vector<std::array<std::uint32_t, 3>>* triangles = &arrays.triangles;
    context.update_indices(id, std::any(triangles), sizeof(std::uint32_t), sizeof(std::uint32_t) * 3);
  }
  upload(context, id, arrays.tex_coords, float_kind, tex_coord_location);
  return wrapper;
}

void MeshImporter::upload_bone_influences(backend::IDeviceContext<0>& context, backend::MeshWrapper& wrapper,
                                          const std::vector<BoneInfluence>& influences) {
  if (influences.empty()) {
    return;
  }
  wrapper.dynamic = true;
  std::vector<std::array<std::uint32_t, 4>> ids;
  std::vector<std::array<float, 4>> weights;
  ids.reserve(influences.size());
  weights.reserve(influences.size());
  for (const auto& influence : influences) {
    ids.push_back(influence.bone_ids);
    weights.push_back(influence.weights);
  }
  upload(context, wrapper.mesh->id, ids, unsigned_kind, bone_id_location);
  upload(context, wrapper.mesh->id, weights, float_kind, weight_location);
}

} // namespace ostrel::modelIO
