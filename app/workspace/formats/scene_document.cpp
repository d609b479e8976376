/*
 * Writes the scene's object tree as JSON and reads it back, either from a parsed document or
 * straight from a file as the parser delivers its events. Writing puts each component into the
 * component store and notes its position there, so the store must be saved after this walk.
 * Reading looks the positions up as they are met and needs the store loaded first. Both readers
 * finish a child before attaching it to its parent; the one for parsed documents adds roots to the
 * scene, while the streaming one hands them to the caller.
 */
#include "app/workspace/formats/scene_document.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "app/workspace/formats/json_table.h"
#include "base/json_read.h"

namespace ostrel::kelvo {

nlohmann::json SceneSerializer::serialize() {
  nlohmann::json doc;
  doc["Spec_Ver"] = "0.0.1";
  doc["Save_Type"] = "json_1";
  const std::vector<std::shared_ptr<engine::IGameObject>> roots = scene_.root_objects();
  for (const auto& root : roots) {
    doc["Objs"].push_back(GameObjSerializer(root, store_).serialize());
  }
  return doc;
}

// An object without components writes "Components" as null, since nothing is pushed to it, and one
// without children has no "Children" key. The readers accept both forms.
nlohmann::json GameObjSerializer::serialize() {
  nlohmann::json components;
  for (const auto& [type, component] : object_->component_service().get_components()) {
    const CompStorePack pack{type, component};
    // The component must be in the store before index_of can give the position written here.
    store_.add(pack);
    components.push_back(*store_.index_of(pack));
  }
  nlohmann::json entry;
  entry["name"] = object_->name();
  entry["Components"] = std::move(components);
  for (const auto& child : object_->children()) {
    entry["Children"].push_back(GameObjSerializer(child, store_).serialize());
  }
  return entry;
}

void SceneDeserializer::deserialize(const nlohmann::json& data) {
  if (!data.is_object()) {
    throw std::invalid_argument("Scene document is not an object");
  }
  if (!data.contains("Objs")) {
    return;
  }
  for (const nlohmann::json& entry : data.at("Objs")) {
    GameObjDeserializer reader([this]() -> engine::Scene& { return scene_; }, store_);
    reader.deserialize(entry);
    // Reached only once the whole subtree is built, so an entry that throws is not added, while
    // the roots before it have been.
    scene_.add_obj(reader.object, nullptr);
  }
}

void GameObjDeserializer::deserialize(const nlohmann::json& entry) {
  if (depth_ > utils::json_max_depth) {
    throw std::invalid_argument("Objects nested deeper than " + std::to_string(utils::json_max_depth) + " levels");
  }
  object = scene_getter_().create_obj();
  object->set_name(entry.at("name").get<std::string>());
  const nlohmann::json& components = entry.at("Components");
  if (!components.is_null()) {
    for (const nlohmann::json& position : components) {
      const auto index = utils::json_integer<std::uint32_t>(position, "Components");
      // With 5 components in the store, positions 0 to 4 are looked up and 5 is reported as
      // skipped. An empty slot in the store adds nothing and is not reported.
      if (index < store_.size()) {
        if (std::shared_ptr<engine::IComponent> component = store_.get(index).component) {
          object->add_component(std::move(component));
        }
      } else {
        store_.skipped.add("master.json: object \"" + object->name() + "\" lists component " + std::to_string(index) +
                           ", past the " + std::to_string(store_.size()) + " of the component table: skipped");
      }
    }
  }
  if (!entry.contains("Children")) {
    return;
  }
  for (const nlohmann::json& child : entry.at("Children")) {
    GameObjDeserializer reader(scene_getter_, store_, depth_ + 1);
    reader.deserialize(child);
    scene_getter_().add_obj(reader.object, object);
  }
}

namespace {

using nlohmann::json;

// The parser's events turned into objects: a stack of the lists and objects
// open, the object being read at the top. Keys come in any order, so an
// object's name may follow its children; what needs the name waits for it.
class SceneReader {
public:
  SceneReader(const std::function<engine::Scene&()>& scene, ComponentStore& store) : scene_(scene), store_(store) {}

  bool null() { return scalar(json()); }
  bool boolean(bool v) { return scalar(json(v)); }
  bool number_integer(json::number_integer_t v) { return scalar(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return scalar(json(v)); }
  bool string(json::string_t& v) { return scalar(json(std::move(v))); }
  bool binary(json::binary_t&) { return scalar(json()); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // One key is enough for all levels: in an object the parser gives the key right before its
  // value, so a key left over from a closed child is replaced before it is read.
  bool key(json::string_t& k) {
    if (skip_ == 0) {
      key_ = std::move(k);
    }
    return true;
  }
  // A template, so that throw copies the exception in its own type; through a base reference it
  // would be cut down to the base class.
  template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) { throw e; }

  std::vector<std::shared_ptr<engine::IGameObject>> roots;
  // The root object being read, for the failure's text.
  std::string where() const {
    // The stack begins with the document, the "Objs" list and the root object, so a root is open
    // from three frames up. roots.size() counts the roots finished so far: a failure in the third
    // root reads "object 2".
    if (frames_.size() < 3) {
      return {};
    }
    const Frame& root = frames_[2];
    return fmt::format("object {}{}", roots.size(), root.name_seen ? " \"" + root.object->name() + "\"" : "");
  }

private:
  // objects stands for the "Objs" list and for a "Children" list alike; components is the list of
  // positions.
  enum class Kind { document, objects, object, components };
  struct Frame {
    explicit Frame(Kind k, std::shared_ptr<engine::IGameObject> o = nullptr) : kind(k), object(std::move(o)) {}
    Kind kind;
    std::shared_ptr<engine::IGameObject> object;
    bool name_seen = false;
    bool components_seen = false;
    // Positions past the component table, said once the name is known.
    std::vector<std::uint32_t> past;
  };

  // A null under "Objs", "Components" or "Children" counts as an empty list; any other plain value
  // there is refused. Values under unknown keys are dropped.
  bool scalar(const json& value) {
    if (skip_ > 0) {
      return true;
    }
    if (frames_.empty()) {
      not_a_document();
    }
    Frame& top = frames_.back();
    switch (top.kind) {
    case Kind::document:
      if (key_ == "Objs" && !value.is_null()) {
        throw std::invalid_argument("\"Objs\" is not a list");
      }
      break;
    case Kind::objects:
      throw std::invalid_argument("An object entry is not an object");
    case Kind::object:
      if (key_ == "name") {
        top.object->set_name(value.get<std::string>());
        top.name_seen = true;
      } else if (key_ == "Components") {
        if (!value.is_null()) {
          throw std::invalid_argument("\"Components\" is not a list");
        }
        top.components_seen = true;
      } else if (key_ == "Children" && !value.is_null()) {
        throw std::invalid_argument("\"Children\" is not a list");
      }
      break;
    case Kind::components:
      // The list lies over the object it belongs to.
      add_component(frames_[frames_.size() - 2], utils::json_integer<std::uint32_t>(value, "Components"));
      break;
    }
    return true;
  }

  bool open(bool object) {
    // Counts every open bracket, ignored ones too. The document is level 1, "Objs" 2 and a root 3,
    // and each generation adds two, its "Children" list and the object: a grandchild of a root
    // sits at level 7.
    if (++depth_ > utils::json_max_depth) {
      throw std::invalid_argument(fmt::format("JSON nested deeper than {} levels", utils::json_max_depth));
    }
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (frames_.empty()) {
      if (!object) {
        not_a_document();
      }
      frames_.emplace_back(Kind::document);
      return true;
    }
    Frame& top = frames_.back();
    const bool list = !object;
    switch (top.kind) {
    case Kind::document:
    case Kind::object:
      if (top.kind == Kind::document ? key_ == "Objs" : key_ == "Children") {
        if (!list) {
          throw std::invalid_argument(fmt::format("\"{}\" is not a list", key_));
        }
        frames_.emplace_back(Kind::objects);
      } else if (top.kind == Kind::object && key_ == "Components") {
        if (!list) {
          throw std::invalid_argument("\"Components\" is not a list");
        }
        // Set before the push, since emplace_back may move the frames and leave top dangling.
        top.components_seen = true;
        frames_.emplace_back(Kind::components);
      } else if (top.kind == Kind::object && key_ == "name") {
        throw std::invalid_argument("\"name\" is not a text");
      } else {
        // An unknown key's value is passed over. skip_ counts its open brackets, so for {"a": [1]}
        // it goes 1, 2, 1, 0, and reading resumes at 0.
        skip_ = 1;
      }
      break;
    case Kind::objects:
      if (list) {
        throw std::invalid_argument("An object entry is not an object");
      }
      frames_.emplace_back(Kind::object, scene_().create_obj());
      break;
    case Kind::components:
      throw std::invalid_argument("\"Components\" holds a list or an object");
    }
    return true;
  }

  bool close() {
    --depth_;
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    if (done.kind != Kind::object) {
      return true;
    }
    // Only at the closing bracket is it certain that a key is missing. A null "Components" has set
    // its flag and passes.
    if (!done.name_seen) {
      throw std::invalid_argument("An object has no \"name\"");
    }
    if (!done.components_seen) {
      throw std::invalid_argument(fmt::format("Object \"{}\" has no \"Components\"", done.object->name()));
    }
    for (const std::uint32_t index : done.past) {
      store_.skipped.add(fmt::format("master.json: object \"{}\" lists component {}, past the {} of the "
                                     "component table: skipped",
                                     done.object->name(), index, store_.size()));
    }
    // Below the objects list lies the document (a root) or the parent object.
    const Frame& holder = frames_[frames_.size() - 2];
    // For a root the stack is now document, "Objs", so the second from the top is the document.
    // For a child it is document, "Objs", parent, "Children", and the same step gives the parent.
    if (holder.kind == Kind::document) {
      roots.push_back(std::move(done.object));
    } else {
      scene_().add_obj(done.object, holder.object);
    }
    return true;
  }

  // Here top is the object's frame, not the list's. A position past the table waits in it until
  // close() can name the object.
  void add_component(Frame& top, std::uint32_t index) {
    if (index >= store_.size()) {
      top.past.push_back(index);
    } else if (std::shared_ptr<engine::IComponent> component = store_.get(index).component) {
      top.object->add_component(std::move(component));
    }
  }

  [[noreturn]] static void not_a_document() { throw std::invalid_argument("Scene document is not an object"); }

  // Held by reference: the caller's function must outlive the reader, as it does within
  // read_scene_objects.
  const std::function<engine::Scene&()>& scene_;
  ComponentStore& store_;
  std::vector<Frame> frames_;
  std::string key_;
  int depth_ = 0;
  int skip_ = 0;
};

} // namespace

std::vector<std::shared_ptr<engine::IGameObject>> read_scene_objects(const std::filesystem::path& path,
                                                                     const std::function<engine::Scene&()>& scene,
                                                                     ComponentStore& store) {
  if (!std::filesystem::exists(path)) {
    throw std::invalid_argument(fmt::format("Scene document is not an object, in {}", path.string()));
  }
  SceneReader reader(scene, store);
  in_file(path, [&] {
    try {
      std::ifstream in = open_json_table(path);
      sax_parse_held(in, reader);
    } catch (const std::exception& e) {
      const std::string where = reader.where();
      // Outside a root there is no object to name, and the exception goes on unchanged; inside one
      // it becomes a std::runtime_error whatever its type was.
      if (where.empty()) {
        throw;
      }
      throw std::runtime_error(fmt::format("{}, in {}, {}", e.what(), path.string(), where));
    }
  });
  // roots is a member, so without std::move the vector would be copied.
  return std::move(reader.roots);
}

} // namespace ostrel::kelvo
