// The scene document: the object tree with components by table position.

#include <gtest/gtest.h>

#include "base/json_read.h"
#include "app/workspace/formats/scene_document.h"
#include "log_sink.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;

struct Tag : engine::IComponent {
  explicit Tag(int v = 0) : value(v) {}
  std::shared_ptr<engine::IComponent> clone() const override { return std::make_shared<Tag>(value); }
  int value;
};

struct TagSerializer : IComponentSerializer {
  TagSerializer() : IComponentSerializer("Tag") {}
  nlohmann::json serialize(const std::shared_ptr<engine::IComponent>& c) override {
    return static_cast<Tag&>(*c).value;
  }
  CompStorePack deserialize(const nlohmann::json& data) override {
    return {typeid(Tag), std::make_shared<Tag>(data.get<int>())};
  }
};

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
  EXPECT_EQ(SceneSerializer(scene, store).serialize().dump(), R"({"Save_Type":"json_1","Spec_Ver":"0.0.1"})");
  SceneDeserializer(read_scene, read_store).deserialize(nlohmann::json::parse(R"({"Save_Type":"json_1"})"));
  EXPECT_TRUE(read_scene.root_objects().empty());
}

TEST_F(SceneDocument, TreeAndSharedComponentsRoundTrip) {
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

  const nlohmann::json doc = SceneSerializer(scene, store).serialize();
  workspace_test::save_seed("master.json", doc.dump(4));
  EXPECT_EQ(doc.dump(), R"({"Objs":[{"Children":[{"Children":[{"Components":[0],"name":"Grandchild"}],)"
                        R"("Components":[1],"name":"Child"}],"Components":[0],"name":"Root"},)"
                        R"({"Components":null,"name":"Bare"}],"Save_Type":"json_1","Spec_Ver":"0.0.1"})");

  read_store.deserialize(store.serialize());
  nlohmann::json edited = doc;
  edited["Objs"][0]["Components"].push_back(7); // past the table: ignored
  SceneDeserializer(read_scene, read_store).deserialize(edited);
  ASSERT_EQ(read_scene.root_objects().size(), 2u);
  const auto& read_root = read_scene.root_objects()[0];
  EXPECT_EQ(read_root->name(), "Root");
  ASSERT_EQ(read_root->component_service().get_components().size(), 1u);
  const auto read_child = read_root->children().at(0);
  EXPECT_EQ(read_child->name(), "Child");
  EXPECT_EQ(read_child->get_component<Tag>()->value, 6);
  const auto read_grandchild = read_child->children().at(0);
  EXPECT_EQ(read_grandchild->get_component<Tag>(), read_root->get_component<Tag>());
  EXPECT_TRUE(read_scene.root_objects()[1]->component_service().get_components().empty());
}

TEST_F(SceneDocument, MalformedDocumentsFailWithoutEndingTheProgram) {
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
  for (int i = 0; i < utils::json_max_depth + 2; ++i) {
    deep = {{"name", "n"}, {"Components", nullptr}, {"Children", {deep}}};
  }
  EXPECT_THROW(SceneDeserializer(read_scene, read_store).deserialize({{"Objs", {deep}}}), std::invalid_argument);
}

} // namespace
