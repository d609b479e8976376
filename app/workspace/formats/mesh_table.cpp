/*
 * Converts meshes to and from JSON, reading either a parsed document or a stream of parser events.
 * The streaming reader tracks its place with a stack of roles, appends each finished element to
 * the mesh being built, and hands that mesh to a callback when its object closes. parse_mesh_entry
 * fills the same MeshData from a tree; both routes end in finish_mesh, which checks the mesh and
 * adds tangents. A change to the accepted keys has to be made on both routes. Loading into a store
 * creates a triangle mesh, uploads the data, then adds the wrapper.
 */
#include "app/workspace/formats/mesh_table.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "app/workspace/formats/json_table.h"
#include "backend/graph/mesh_data_view.h"
#include "base/json_read.h"
#include "base/logger.h"

namespace ostrel::kelvo {

namespace {

template <typename V> void put_array(nlohmann::json& points, const char* key, const V& array) {
  // An empty array writes no key at all. A mesh with no arrays therefore leaves `points` null,
  // which both readers take as no data.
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
        // Integers stay JSON integers, because element_of reads integer arrays back through
        // json_integer.
        item.push_back(value);
      }
    }
    list.push_back(std::move(item));
  }
}

[[noreturn]] void not_numbers(const char* key, const nlohmann::json& element, std::size_t n) {
  throw std::invalid_argument(fmt::format("\"{}\" element {} is not {} numbers", key, element.dump(), n));
}

// One element of the list `key` from its numbers; a number past a float's range is the nearest float.
template <typename E, typename Numbers> E element_of(const Numbers& numbers, const char* key) {
  using T = typename E::value_type;
  E item{};
  for (std::size_t i = 0; i < item.size(); ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      constexpr double most = std::numeric_limits<float>::max();
      const double v = numbers[i].template get<double>();
      // Clamped before the cast, since converting a double outside float's range is undefined.
      // 1e39 becomes about 3.4e38, and -1e39 the same with a minus sign.
      item[i] = static_cast<float>(std::abs(v) <= most ? v : std::copysign(most, v));
    } else {
      item[i] = utils::json_integer<T>(numbers[i], key);
    }
  }
  return item;
}

template <typename V> void get_array(const nlohmann::json& value, const char* key, V& array) {
  using E = typename V::value_type;
  array.clear();
  // A null value loops zero times and leaves the array empty. A bare number loops once as its own
  // element and is refused by the array test.
  for (const nlohmann::json& element : value) {
    if (!element.is_array() || element.size() != std::tuple_size_v<E>) {
      not_numbers(key, element, std::tuple_size_v<E>);
    }
    // All the numbers are tested before element_of converts them, so the message can show the
    // whole offending element.
    for (const nlohmann::json& number : element) {
      if (!number.is_number()) {
        not_numbers(key, element, std::tuple_size_v<E>);
      }
    }
    array.push_back(element_of<E>(element, key));
  }
}

// A checked mesh, with per-vertex tangents made up when it has none.
void finish_mesh(MeshData& mesh) {
  // The check goes first so that tangents are computed only from a mesh that passed it.
  check_mesh(mesh);
  // Tangents need positions, texture coordinates and triangles together; if one is missing the
  // mesh stays without them. Normals are optional and only choose the overload.
  if (mesh.tangents.empty() && !mesh.vertices.empty() && !mesh.tex_coords.empty() && !mesh.indices.empty()) {
    mesh.tangents =
        mesh.normals.empty()
            ? backend::MeshDataView::compute_tangents(mesh.vertices, mesh.tex_coords, mesh.indices)
            : backend::MeshDataView::compute_tangents(mesh.vertices, mesh.normals, mesh.tex_coords, mesh.indices);
    utils::get_logger()->info("Generating Mesh Tangent on Workspace Load");
  }
}

// The table's parser events made into meshes as they come: the arrays of an entry go straight into its
// MeshData, element by element, so a table costs what its meshes hold, not a document tree of their numbers.
// Reads what parse_mesh_entry reads and refuses what it refuses.
class MeshTableReader {
public:
  using Done = std::function<void(MeshData& mesh, std::size_t index)>;
  explicit MeshTableReader(const Done& done) : done_(done) {}

  // This and the other value events funnel into scalar(), which decides by the current role
  // whether the value is stored, ignored or refused.
  bool null() { return scalar(nlohmann::json()); }
  bool boolean(bool v) { return scalar(nlohmann::json(v)); }
  bool number_integer(nlohmann::json::number_integer_t v) { return scalar(nlohmann::json(v)); }
  bool number_unsigned(nlohmann::json::number_unsigned_t v) { return scalar(nlohmann::json(v)); }
  bool number_float(nlohmann::json::number_float_t v, const nlohmann::json::string_t&) {
    return scalar(nlohmann::json(v));
  }
  bool string(nlohmann::json::string_t& v) { return scalar(nlohmann::json(std::move(v))); }
  bool binary(nlohmann::json::binary_t&) { return scalar(nlohmann::json()); }
  bool key(nlohmann::json::string_t& k) {
    key_ = k;
    // The key alone marks "Points" as present, whatever its value, so "Points": null passes the
    // check made when the entry closes.
    has_points_ = has_points_ || (role() == Role::entry && k == "Points");
    if (role() == Role::document && k == "Meshes") {
      // Meshes of the first list have already been handed to the callback by now, so a second list
      // could not replace them and is refused.
      if (list_seen_) {
        throw std::invalid_argument("\"Meshes\" is given twice");
      }
      list_seen_ = true;
    }
    return true;
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Throwing here carries the parser's own message out to read_mesh_table, which adds the mesh to
  // it.
  template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) { throw e; }

  // Where a failure happened, for its message.
  std::string where() const {
    if (!in_entry_) {
      return {};
    }
    return mesh_.name.empty() ? fmt::format("mesh {}", index_) : fmt::format("mesh {} \"{}\"", index_, mesh_.name);
  }

private:
  // What the innermost open object or array is. For {"Meshes":[{"Points":{"Vertices":[[0,1,2]]}}]}
  // the stack grows through document, list, entry, points, point_list and element. A container
  // under a key the reader does not use is skipped, and so is everything nested in it.
  enum class Role { none, document, list, entry, points, point_list, element, skipped };
  // Where the elements of one list go, and how many numbers each holds.
  struct Sink {
    std::size_t size = 0;
    std::function<void(const std::vector<nlohmann::json>&)> add;
  };
  // Clears the array, so a list given twice under one key keeps the last one's elements. The
  // returned function holds a reference into mesh_, which works because mesh_ is reassigned in
  // place and stays at the same address. `key` must outlive the sink; the callers pass literals.
  template <typename V> Sink sink(V& array, const char* key) {
    using E = typename V::value_type;
    array.clear();
    return {std::tuple_size_v<E>, [&array, key](const std::vector<nlohmann::json>& numbers) {
              array.push_back(element_of<E>(numbers, key));
            }};
  }
  std::optional<Sink> sink_for(const std::string& key) {
    if (key == "Indices")
      return sink(mesh_.indices, "Indices");
    if (key == "Normals")
      return sink(mesh_.normals, "Normals");
    if (key == "Vertices")
      return sink(mesh_.vertices, "Vertices");
    if (key == "Colors")
      return sink(mesh_.colors, "Colors");
    if (key == "Tangents")
      return sink(mesh_.tangents, "Tangents");
    if (key == "BiTangents")
      return sink(mesh_.bitangents, "BiTangents");
    if (key == "TextureCoordinates")
      return sink(mesh_.tex_coords, "TextureCoordinates");
    return std::nullopt;
  }

  Role role() const { return stack_.empty() ? Role::none : stack_.back(); }

  [[noreturn]] void not_a_table() const {
    throw std::invalid_argument("The document is not an object with a \"Meshes\" list");
  }
  // Being [[noreturn]], this lets the cases that end in it go without a break.
  [[noreturn]] void bad_element(const nlohmann::json& element) const {
    not_numbers(list_key_.c_str(), element, sink_.size);
  }
  nlohmann::json element_text() const {
    nlohmann::json element = nlohmann::json::array();
    for (const auto& number : numbers_) {
      element.push_back(number);
    }
    return element;
  }

  // Returns true to let the parser go on; a refusal is thrown, never returned as false.
  bool scalar(nlohmann::json value) {
    switch (role()) {
    case Role::none:
      // A document that is just null is accepted: serialize_mesh_table produces it for an empty
      // store.
      if (!value.is_null()) {
        not_a_table();
      }
      break;
    case Role::document:
      if (key_ == "Meshes" && !value.is_null()) {
        throw std::invalid_argument("\"Meshes\" is not a list");
      }
      break;
    case Role::list:
      throw std::invalid_argument(fmt::format("Mesh entry {} is not an object: {}", index_, value.dump()));
    case Role::entry:
      // Other plain values of an entry, such as "MeshID", are passed over.
      if (key_ == "name" || key_ == "DynamicMesh") {
        if (!value.is_string()) {
          throw std::invalid_argument(
              fmt::format("\"{}\" of mesh {} must be text, not {}", key_, index_, value.dump()));
        }
        if (key_ == "name") {
          mesh_.name = value.get<std::string>();
          has_name_ = true;
        } else {
          mesh_.dynamic = value.get<std::string>() == "ON";
          has_dynamic_ = true;
        }
      }
      break;
    case Role::points:
      // Null stands for an empty list, and a plain value under an unknown key finds no sink and is
      // ignored.
      if (!value.is_null() && sink_for(key_)) {
        throw std::invalid_argument(fmt::format("\"{}\" is not a list", key_));
      }
      break;
    case Role::point_list:
      bad_element(value);
    case Role::element:
      numbers_.push_back(std::move(value));
      // The value is stored before it is tested so that the message includes it. With a size of 3,
      // the fourth number of [1,2,3,4] is refused on arrival, without waiting for the bracket.
      if (!numbers_.back().is_number() || numbers_.size() > sink_.size) {
        bad_element(element_text());
      }
      break;
    case Role::skipped:
      break;
    }
    return true;
  }

  bool open(bool object) {
    // The stack holds one role per open container, so its size is the current depth. Testing
    // before the push refuses the first container past the limit, in skipped parts too.
    if (stack_.size() >= static_cast<std::size_t>(utils::json_max_depth)) {
      throw std::invalid_argument(fmt::format("JSON nested deeper than {} levels", utils::json_max_depth));
    }
    Role next = Role::skipped;
    switch (role()) {
    case Role::none:
      if (!object) {
        not_a_table();
      }
      next = Role::document;
      break;
    case Role::document:
      if (key_ == "Meshes") {
        if (object) {
          throw std::invalid_argument("\"Meshes\" is not a list");
        }
        next = Role::list;
      }
      break;
    case Role::list:
      if (!object) {
        throw std::invalid_argument(fmt::format("Mesh entry {} is not an object", index_));
      }
      // Mesh and flags start afresh, so nothing of the entry before counts for this one.
      mesh_ = MeshData();
      has_name_ = has_dynamic_ = has_points_ = false;
      in_entry_ = true;
      next = Role::entry;
      break;
    case Role::entry:
      if (key_ == "name" || key_ == "DynamicMesh") {
        throw std::invalid_argument(fmt::format("\"{}\" of mesh {} must be text", key_, index_));
      }
      // "Points" given as an array stays skipped and adds nothing, just as parse_mesh_entry
      // ignores a value that is not an object.
      if (key_ == "Points" && object) {
        next = Role::points;
      }
      break;
    case Role::points:
      if (auto found = sink_for(key_)) {
        if (object) {
          throw std::invalid_argument(fmt::format("\"{}\" is not a list", key_));
        }
        // The sink and its key are fixed for the whole list; the elements that follow are measured
        // against this size.
        sink_ = std::move(*found);
        list_key_ = key_;
        next = Role::point_list;
      }
      break;
    case Role::point_list:
      if (object) {
        bad_element(nlohmann::json::object());
      }
      // One buffer serves element after element, and clearing it keeps its memory.
      numbers_.clear();
      next = Role::element;
      break;
    case Role::element:
      // An empty object or array stands in for the nested one in the message, as its contents have
      // not been read yet.
      numbers_.push_back(object ? nlohmann::json::object() : nlohmann::json::array());
      bad_element(element_text());
    case Role::skipped:
      break;
    }
    stack_.push_back(next);
    return true;
  }

  bool close() {
    // The role is read before the pop, because what to finish depends on the container that is
    // closing.
    const Role closed = role();
    stack_.pop_back();
    if (closed == Role::element) {
      // Only too few numbers can show up here, such as [1,2] where 3 are needed; scalar() has
      // already refused too many.
      if (numbers_.size() != sink_.size) {
        bad_element(element_text());
      }
      sink_.add(numbers_);
    } else if (closed == Role::entry) {
      // Keys may come in any order, so missing ones are known only at the closing brace. The first
      // one missing, in the order name, DynamicMesh, Points, is named.
      if (!has_name_ || !has_dynamic_ || !has_points_) {
        throw std::invalid_argument(fmt::format("Mesh entry {} has no \"{}\"", index_,
                                                !has_name_      ? "name"
                                                : !has_dynamic_ ? "DynamicMesh"
                                                                : "Points"));
      }
      finish_mesh(mesh_);
      // in_entry_ is still set and index_ not yet raised, so a failure inside the callback is also
      // reported with this mesh's number and name. The callback may take the arrays out of the
      // mesh, which is replaced right after.
      done_(mesh_, index_);
      mesh_ = MeshData();
      in_entry_ = false;
      ++index_;
    }
    return true;
  }

  // Held by reference: the function given to the constructor must outlive the reader.
  const Done& done_;
  std::vector<Role> stack_;
  std::string key_;
  bool list_seen_ = false;
  MeshData mesh_;
  bool has_name_ = false, has_dynamic_ = false, has_points_ = false, in_entry_ = false;
  std::size_t index_ = 0;
  Sink sink_;
  // Kept as a copy for error messages, apart from key_, which follows the latest key event.
  std::string list_key_;
  std::vector<nlohmann::json> numbers_;
};

} // namespace

nlohmann::json mesh_entry(const MeshData& mesh, std::uint32_t mesh_id) {
  nlohmann::json entry;
  // The id is written for the record; parse_mesh_entry does not read it back.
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
  // at() throws when a key is missing, which makes name, DynamicMesh and Points required here as
  // in the streaming reader.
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
  finish_mesh(mesh);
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

void MeshLoadSaver2::deserialize(const nlohmann::json& entry) { load(parse_mesh_entry(entry)); }

// The wrapper must already hold a mesh; unlike serialize(), this does not test for one.
void MeshLoadSaver2::load(const MeshData& data) {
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

void read_mesh_table_file(MeshStore& store, const std::filesystem::path& path) {
  std::error_code error;
  // exists() follows links and reports false for a dangling one. The second test keeps such a link
  // from passing as a missing file, so it goes on to open_json_table.
  if (!std::filesystem::exists(path, error) && !std::filesystem::is_symlink(path, error)) {
    utils::get_logger()->info("Path doesn't exist {}", path.string());
    return;
  }
  in_file(path, [&] {
    std::ifstream in = open_json_table(path);
    // Each mesh enters the store as soon as its entry closes. If entry 2 fails, meshes 0 and 1 are
    // already in the store.
    read_mesh_table(in, [&store](MeshData& mesh, std::size_t) {
      auto wrapper = std::make_shared<backend::MeshWrapper>();
      wrapper->mesh = store.device.create_immediate_context()->create_mesh(backend::Mesh::draw_mode_std::triangles);
      MeshLoadSaver2(wrapper, store.device).load(mesh);
      store.add(wrapper);
    });
  });
}

void read_mesh_table(std::istream& in, const std::function<void(MeshData& mesh, std::size_t index)>& mesh) {
  MeshTableReader reader(mesh);
  try {
    sax_parse_held(in, reader);
  } catch (const std::exception& e) {
    // The reader still stands where the exception left it, so it can tell which mesh was being
    // read. Outside an entry the exception goes on with its own type; inside one it becomes a
    // runtime_error such as `..., mesh 2 "cube"`.
    const std::string where = reader.where();
    if (where.empty()) {
      throw;
    }
    throw std::runtime_error(fmt::format("{}, {}", e.what(), where));
  }
}

void deserialize_mesh_table(MeshStore& store, const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("Meshes")) {
    return;
  }
  for (const nlohmann::json& entry : data.at("Meshes")) {
    auto wrapper = std::make_shared<backend::MeshWrapper>();
    wrapper->mesh = store.device.create_immediate_context()->create_mesh(backend::Mesh::draw_mode_std::triangles);
    // Parsing and upload come before the add, so an entry that throws does not reach the store.
    MeshLoadSaver2(wrapper, store.device).deserialize(entry);
    store.add(wrapper);
  }
}

} // namespace ostrel::kelvo
