#include "app/workspace/formats/mesh_table.h"

#include <stdexcept>

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/logger.h"
#include "backend/graph/mesh_data_view.h"

namespace ostrel::kelvo {

namespace {

template <typename V> void put_array(nlohmann::json& points, const char* key, const V& array) {
  if (array.empty()) {
    return;
  }
  nlohmann::json& list = points[key];
  for (const auto& element : array) {
    nlohmann::json item = nlohmann::json::array();
    for (auto value : element) {
      if constexpr (std::is_floating_point_v<decltype(value)>) {
        item.push_back(static_cast<double>(value));
      } else {
        item.push_back(value);
      }
    }
    list.push_back(std::move(item));
  }
}

template <typename V> void get_array(const nlohmann::json& value, const char* key, V& array) {
  using E = typename V::value_type;
  using T = typename E::value_type;
  array.clear();
  for (const nlohmann::json& element : value) {
    if (!element.is_array() || element.size() != std::tuple_size_v<E>) {
      throw std::invalid_argument(
          fmt::format("\"{}\" element {} is not {} numbers", key, element.dump(), std::tuple_size_v<E>));
    }
    E item{};
    for (std::size_t i = 0; i < item.size(); ++i) {
      if constexpr (std::is_floating_point_v<T>) {
        if (!element[i].is_number()) {
          throw std::invalid_argument(
              fmt::format("\"{}\" element {} is not {} numbers", key, element.dump(), item.size()));
        }
        item[i] = element[i].get<float>();
      } else {
        item[i] = utils::json_integer<T>(element[i], key);
      }
    }
    array.push_back(item);
  }
}

} // namespace

nlohmann::json mesh_entry(const MeshData& mesh, std::uint32_t mesh_id) {
  nlohmann::json entry;
  entry["MeshID"] = mesh_id;
  entry["DynamicMesh"] = mesh.dynamic ? "ON" : "OFF";
  entry["name"] = mesh.name;
  nlohmann::json points;
  put_array(points, "Vertices", mesh.vertices);
  put_array(points, "Normals", mesh.normals);
  put_array(points, "Colors", mesh.colors);
  put_array(points, "Tangents", mesh.tangents);
  put_array(points, "BiTangents", mesh.bitangents);
  put_array(points, "Indices", mesh.indices);
  put_array(points, "TextureCoordinates", mesh.tex_coords);
  entry["Points"] = std::move(points);
  return entry;
}

MeshData parse_mesh_entry(const nlohmann::json& entry) {
  MeshData mesh;
  mesh.name = entry.at("name").get<std::string>();
  mesh.dynamic = entry.at("DynamicMesh").get<std::string>() == "ON";
  const nlohmann::json& points = entry.at("Points");
  if (points.is_object()) {
    for (const auto& [key, value] : points.items()) {
      if (key == "Indices") {
        get_array(value, "Indices", mesh.indices);
      } else if (key == "Normals") {
        get_array(value, "Normals", mesh.normals);
      } else if (key == "Vertices") {
        get_array(value, "Vertices", mesh.vertices);
      } else if (key == "Colors") {
        get_array(value, "Colors", mesh.colors);
      } else if (key == "Tangents") {
        get_array(value, "Tangents", mesh.tangents);
      } else if (key == "BiTangents") {
        get_array(value, "BiTangents", mesh.bitangents);
      } else if (key == "TextureCoordinates") {
        get_array(value, "TextureCoordinates", mesh.tex_coords);
      }
    }
  }
  check_mesh(mesh);
  if (mesh.tangents.empty() && !mesh.vertices.empty() && !mesh.tex_coords.empty() && !mesh.indices.empty()) {
    mesh.tangents =
        mesh.normals.empty()
            ? backend::MeshDataView::compute_tangents(mesh.vertices, mesh.tex_coords, mesh.indices)
            : backend::MeshDataView::compute_tangents(mesh.vertices, mesh.normals, mesh.tex_coords, mesh.indices);
    utils::get_logger()->info("Generating Mesh Tangent on Workspace Load");
  }
  return mesh;
}

MeshLoadSaver2::MeshLoadSaver2(std::shared_ptr<backend::MeshWrapper> mesh, backend::Device& device)
    : mesh_(std::move(mesh)), device_(device) {}

nlohmann::json MeshLoadSaver2::serialize() {
  if (!mesh_ || !mesh_->mesh) {
    throw std::invalid_argument("No mesh to serialize");
  }
  return mesh_entry(download_mesh(*device_.create_immediate_context(), *mesh_), mesh_->mesh->id);
}

void MeshLoadSaver2::deserialize(const nlohmann::json& entry) {
  const MeshData data = parse_mesh_entry(entry);
  mesh_->mesh->set_name(data.name);
  mesh_->dynamic = data.dynamic;
  upload_mesh(*device_.create_immediate_context(), *mesh_->mesh, data);
}

nlohmann::json serialize_mesh_table(MeshStore& store) {
  nlohmann::json doc;
  for (const auto& mesh : store.get_all()) {
    doc["Meshes"].push_back(MeshLoadSaver2(mesh, store.device).serialize());
  }
  return doc;
}

void deserialize_mesh_table(MeshStore& store, const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("Meshes")) {
    return;
  }
  for (const nlohmann::json& entry : data.at("Meshes")) {
    auto wrapper = std::make_shared<backend::MeshWrapper>();
    wrapper->mesh = store.device.create_immediate_context()->create_mesh(backend::Mesh::draw_mode_std::triangles);
    MeshLoadSaver2(wrapper, store.device).deserialize(entry);
    store.add(wrapper);
  }
}

} // namespace ostrel::kelvo
