// The scene document: the object tree with components by table position.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "app/workspace/formats/scene_document.h"
#include "base/json_read.h"
#include "log_sink.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;

// The smallest component that can tell one instance from another: a number that survives cloning
// and the trip through JSON.
struct Tag : engine::IComponent {
  explicit Tag(int v = 0) : value(v) {}
  std::shared_ptr<engine::IComponent> clone() const override { return std::make_shared<Tag>(value); }
  int value;
};

// Stores a tag as its bare number, so Tag(5) becomes 5. Reading returns the type next to the
// component, the same type under which the serializer is registered with the store below.
struct TagSerializer : IComponentSerializer {
  TagSerializer() : IComponentSerializer("Tag") {}
  nlohmann::json serialize(const std::shared_ptr<engine::IComponent>& c) override {
    return static_cast<Tag&>(*c).value;
  }
  CompStorePack deserialize(const nlohmann::json& data) override {
    return {typeid(Tag), std::make_shared<Tag>(data.get<int>())};
  }
};

// One scene and store for writing and another pair for reading, so a round trip can't succeed
// through state left over from the writer. Both stores need the serializer, one to write tags and
// the other to read them.
struct SceneDocument : ::testing::Test {
  SceneDocument() {
    store.add_serializer(std::make_unique<TagSerializer>(), typeid(Tag));
    read_store.add_serializer(std::make_unique<TagSerializer>(), typeid(Tag));
  }
  engine::Scene scene{nullptr};
  engine::Scene read_scene{nullptr};
  ComponentStore store;
  ComponentStore read_store;
};

TEST_F(SceneDocument, EmptySceneHasNoObjs) {
  // No objects means no "Objs" key at all, not an empty array. Comparing the dumped text works
  // because the JSON library keeps object keys sorted.
  EXPECT_EQ(SceneSerializer(scene, store).serialize().dump(), R"({"Save_Type":"json_1","Spec_Ver":"0.0.1"})");
  // The reader takes the missing key as an empty scene and doesn't insist on "Spec_Ver".
  SceneDeserializer(read_scene, read_store).deserialize(nlohmann::json::parse(R"({"Save_Type":"json_1"})"));
  EXPECT_TRUE(read_scene.root_objects().empty());
}

TEST_F(SceneDocument, TreeAndSharedComponentsRoundTrip) {
  // Goes on both the root and the grandchild, to check that sharing survives and isn't turned into
  // two equal copies.
  auto shared = std::make_shared<Tag>(5);
  auto root = scene.create_obj_named("Root");
  root->add_component(shared);
  auto child = scene.create_obj_named("Child");
  child->add_component(std::make_shared<Tag>(6));
  auto grandchild = scene.create_obj_named("Grandchild");
  grandchild->add_component(shared);
  auto bare = scene.create_obj_named("Bare");
  scene.add_obj(root, nullptr);
  scene.add_obj(child, root);
  scene.add_obj(grandchild, child);
  scene.add_obj(bare, nullptr);

  // Components are written as positions in the store's table, which fills up as the tree is
  // walked. The root's tag 5 takes position 0 and the child's tag 6 position 1. The grandchild
  // holds the root's tag again and so gets 0 once more. An object without components gets null.
  const nlohmann::json doc = SceneSerializer(scene, store).serialize();
  workspace_test::save_seed("master.json", doc.dump(4));
  EXPECT_EQ(doc.dump(), R"({"Objs":[{"Children":[{"Children":[{"Components":[0],"name":"Grandchild"}],)"
                        R"("Components":[1],"name":"Child"}],"Components":[0],"name":"Root"},)"
                        R"({"Components":null,"name":"Bare"}],"Save_Type":"json_1","Spec_Ver":"0.0.1"})");

  // The table has to be read before the tree, since the tree holds nothing but positions in it.
  // Likewise the writing store is serialized only now, after the scene's serializer has filled it.
  read_store.deserialize(store.serialize());
  nlohmann::json edited = doc;
  edited["Objs"][0]["Components"].push_back(7); // past the table: ignored
  SceneDeserializer(read_scene, read_store).deserialize(edited);
  ASSERT_EQ(read_scene.root_objects().size(), 2u);
  const auto& read_root = read_scene.root_objects()[0];
  EXPECT_EQ(read_root->name(), "Root");
  // The edited list was [0, 7]. Position 0 gives the tag and 7 adds nothing.
  ASSERT_EQ(read_root->component_service().get_components().size(), 1u);
  const auto read_child = read_root->children().at(0);
  EXPECT_EQ(read_child->name(), "Child");
  EXPECT_EQ(read_child->get_component<Tag>()->value, 6);
  const auto read_grandchild = read_child->children().at(0);
  // Compares pointers, not values: both objects must hold one and the same component again.
  EXPECT_EQ(read_grandchild->get_component<Tag>(), read_root->get_component<Tag>());
  EXPECT_TRUE(read_scene.root_objects()[1]->component_service().get_components().empty());
}

TEST_F(SceneDocument, MalformedDocumentsFailWithoutEndingTheProgram) {
  // In turn: a root that is no object, a missing name, a name that is a number, a position that is
  // text and a negative position. The last differs from a position past the end of the table,
  // which is skipped without an error.
  const std::vector<const char*> cases = {
      R"([])",
      R"({"Objs":[{"Components":null}]})",
      R"({"Objs":[{"name":3,"Components":null}]})",
      R"({"Objs":[{"name":"a","Components":["x"]}]})",
      R"({"Objs":[{"name":"a","Components":[-1]}]})",
  };
  for (const char* text : cases) {
    EXPECT_ANY_THROW(SceneDeserializer(read_scene, read_store).deserialize(nlohmann::json::parse(text))) << text;
  }
  // A chain deeper than the nesting limit is refused, not walked.
  nlohmann::json deep = {{"name", "leaf"}, {"Components", nullptr}};
  // Each round makes the chain so far the child of a new object. With the leaf that is
  // json_max_depth + 3 objects in a line, which is over the limit.
  for (int i = 0; i < utils::json_max_depth + 2; ++i) {
    deep = {{"name", "n"}, {"Components", nullptr}, {"Children", {deep}}};
  }
  // The exact type matters: the JSON library's own exceptions are not std::invalid_argument, so an
  // unrelated parsing or type error would not pass here.
  EXPECT_THROW(SceneDeserializer(read_scene, read_store).deserialize({{"Objs", {deep}}}), std::invalid_argument);
}

// The streamed reader of the file builds what the document reader builds, whatever order the keys come in.
TEST_F(SceneDocument, StreamedReadOfTheFileBuildsTheSameTree) {
  // The table has tag 1 at position 0 and tag 2 at position 1, so "Components":[1] stands for the
  // tag with value 2.
  read_store.deserialize(nlohmann::json::parse(R"({"Components":[{"key":"Tag","data":1},{"key":"Tag","data":2}]})"));
  // The process number keeps test processes that run at the same time from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("scene_document_" + std::to_string(::getpid()) + ".json");
  // Each object as its name, its tags and its children.
  const std::function<nlohmann::json(const engine::IGameObject&)> shape = [&shape](const engine::IGameObject& o) {
    nlohmann::json tags = nlohmann::json::array();
    for (const auto& tag : o.get_all<Tag>()) {
      tags.push_back(tag->value);
    }
    nlohmann::json children = nlohmann::json::array();
    for (const auto& child : o.children()) {
      children.push_back(shape(*child));
      // Parent links don't appear in the resulting JSON, so they are checked here during the walk.
      EXPECT_EQ(child->parent().lock().get(), &o);
    }
    // A list of three becomes a JSON array. Object A of the first document gives
    // ["A",[1,2],[["B",[2],[]]]], which makes trees from different scenes comparable by value.
    return nlohmann::json{o.name(), tags, children};
  };
  const auto shapes = [&](const std::vector<std::shared_ptr<engine::IGameObject>>& roots) {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& root : roots) {
      all.push_back(shape(*root));
    }
    return all;
  };
  // The first has the children ahead of the name and a null child list. The second has unknown
  // keys, one of them with a nested "name" that must not be taken for an object, and position 5 in
  // a table of two. The third has no objects at all.
  const char* documents[] = {
      R"({"Objs":[{"Children":[{"Components":[1],"name":"B"}],"Components":[0,1],"name":"A"},)"
      R"({"Components":null,"name":"C","Children":null}],"Spec_Ver":"0.0.1"})",
      R"({"Spec_Ver":{"any":[1,2]},"Objs":[{"name":"A","Components":[0,1,5],"Extra":[{"name":"no"}],)"
      R"("Children":[{"name":"B","Components":[1],"Children":[]}]},{"name":"C","Components":[]}]})",
      R"({"Save_Type":"json_1"})",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    // The stream is a temporary, so the file is closed and complete before it is read.
    std::ofstream(path, std::ios::trunc) << text;
    engine::Scene from_document{nullptr};
    SceneDeserializer(from_document, read_store).deserialize(nlohmann::json::parse(text));
    // What the document reader noted about skipped positions. The streamed reader adds to the same
    // counter, so equal behaviour doubles it.
    const std::size_t noted = read_store.skipped.count;
    const auto streamed = read_scene_objects(
        path, [this]() -> engine::Scene& { return read_scene; }, read_store);
    EXPECT_EQ(shapes(streamed), shapes(from_document.root_objects()));
    EXPECT_EQ(read_store.skipped.count, 2 * noted) << "a position past the table is said alike";
    // Starts the next document from zero. Otherwise notes from this one would upset the doubling
    // check.
    read_store.skipped.clear();
  }
  // Each text comes with a part that the error message must contain. The last two ask for the
  // object's index and name: "b" is the second entry, hence object 1, and a bad child is reported
  // under its top-level object.
  const std::pair<const char*, const char*> malformed[] = {
      {R"([])", "not an object"},
      {R"({"Objs":[{"Components":null}]})", "\"name\""},
      {R"({"Objs":[{"name":"a"}]})", "\"Components\""},
      {R"({"Objs":[{"name":3,"Components":null}]})", "string"},
      {R"({"Objs":[{"name":"a","Components":["x"]}]})", "number"},
      {R"({"Objs":[{"name":"a","Components":[-1]}]})", "\"Components\""},
      {R"({"Objs":[{"name":"a","Components":[]},{"name":"b","Components":{}}]})", "object 1 \"b\""},
      {R"({"Objs":[{"name":"a","Components":[],"Children":[5]}]})", "object 0 \"a\""},
  };
  for (const auto& [text, part] : malformed) {
    SCOPED_TRACE(text);
    std::ofstream(path, std::ios::trunc) << text;
    try {
      read_scene_objects(
          path, [this]() -> engine::Scene& { return read_scene; }, read_store);
      // Reached only if the read didn't throw. The failure is recorded and the loop goes on to the
      // next text.
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(part), std::string::npos) << what;
      // The message has to name the file as well as the fault.
      EXPECT_NE(what.find(path.string()), std::string::npos) << what;
    }
  }
  // Cleans up and also sets up the last check: the same path is now a missing file, which must
  // throw and not read as an empty scene.
  std::filesystem::remove(path);
  EXPECT_THROW(read_scene_objects(
                   path, [this]() -> engine::Scene& { return read_scene; }, read_store),
               std::invalid_argument);
}

} // namespace
