// The sub-group stores, serializers and JSON tables without the GPU: device
// handles are plain records here.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "../log_sink.h"
#include "app/workspace/sub_group/sub_group_file.h"
#include "backend/graph/material_properties.h"
#include "engine/light_component.h"

namespace {

using namespace ostrel;
using namespace ostrel::engine;
using namespace ostrel::engine::sub_group;
namespace mat = backend::material;

// Checks how a subtree is gathered into stores and turned into JSON tables and back, with meshes,
// textures and samplers that are bare records with chosen ids. Objects and components go into a
// scene, collect_stores numbers them together with the assets they use, and the tables refer to
// one another by those numbers. Serializers must be given the stores before they are used, since
// they turn assets into indices and back. On reading, the component table is applied before the
// object table, which picks its components by index. Much of the rest covers which bad elements
// are passed over and which make the read fail.
std::shared_ptr<backend::MeshWrapper> mesh(std::uint32_t id) {
  auto wrapper = std::make_shared<backend::MeshWrapper>();
  wrapper->mesh = std::make_shared<backend::Mesh>(id, backend::Mesh::draw_mode_std::triangles);
  return wrapper;
}

std::shared_ptr<backend::Texture> texture(std::uint32_t id) {
  return std::make_shared<backend::Texture>(id, "Tex" + std::to_string(id));
}

// The sampler takes a function that returns its description, not the description itself.
std::shared_ptr<backend::Sampler> sampler(std::uint32_t id) {
  return std::make_shared<backend::Sampler>(id, [] { return backend::SamplerDesc{}; });
}

// A component no sub-group serializer serves, standing in for a light or camera.
struct Unserved : IComponent {
  std::shared_ptr<IComponent> clone() const override { return nullptr; }
};

class SubGroupTables : public ::testing::Test {
protected:
  std::shared_ptr<IGameObject> object(const std::string& name, const std::shared_ptr<IGameObject>& parent = nullptr) {
    auto created = scene.create_obj_named(name);
    scene.add_obj(created, parent);
    return created;
  }
  // Returns a shared pointer, so a material can outlive library.clear() for as long as the test
  // holds it.
  std::shared_ptr<backend::Material> material(const std::string& name) {
    return library.create_material("default", name).lock();
  }
  // Adds a default-made component and returns it, so the caller can go on to fill it in.
  template <class C> std::shared_ptr<C> add(const std::shared_ptr<IGameObject>& to) {
    auto component = std::make_shared<C>();
    to->add_component(component);
    return component;
  }

  Scene scene{nullptr};
  backend::MaterialManager library;
  std::unique_ptr<CompSerializerQuery> query = make_comp_serializer_query();
  StoreSet stores;
};

TEST_F(SubGroupTables, StoresNumberByIdentityAndRefuseUnknownIndices) {
  const auto first = mesh(7);
  stores.meshes->add(first);
  stores.meshes->add(first);
  // A second wrapper around the same device mesh. It counts as already stored, because identity is
  // that of the mesh inside and not of the wrapper.
  auto same_device_mesh = std::make_shared<backend::MeshWrapper>(*first);
  stores.meshes->add(same_device_mesh);
  stores.meshes->add(mesh(3));
  EXPECT_EQ(stores.meshes->size(), 2u);
  EXPECT_EQ(stores.meshes->find(same_device_mesh), 0u);
  EXPECT_EQ(stores.meshes->at(1)->mesh->id, 3u);
  // Index 2 is one past the two stored meshes; the message is compared as well as the type.
  try {
    (void)stores.meshes->at(2);
    FAIL();
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "invalid map<K, T> key");
  }
}

TEST_F(SubGroupTables, CollectionIsBreadthFirstAndStoresSharedAssetsOnce) {
  const auto group = object("Group");
  const auto a = object("A", group);
  const auto b = object("B", group);
  // A1 and B1 make the two orders differ: depth first would give Group, A, A1, B, B1.
  object("A1", a);
  object("B1", b);
  const auto shared = material("Shared");
  const auto wall = texture(1);
  const auto floor = texture(2);
  mat::set_ambient_texture(shared->properties, wall); // no sampler: only the texture
  mat::set_diffuse_texture(shared->properties, floor);
  mat::set_texture_sampler(shared->properties, floor, sampler(5));
  auto gone = material("Gone");
  for (const auto& holder : {a, b}) {
    // The component does not keep its materials alive, so gone can expire while it is still
    // listed.
    add<MaterialComponent>(holder)->materials() = {gone, shared};
  }
  // Both the library and the local pointer have to let go before the material is really gone;
  // shared lives on through its own local pointer.
  library.clear();
  gone.reset();
  // The two meshes are separate records with the same id 9 and are stored once; the null entry is
  // passed over.
  add<MeshComponent>(a)->meshes()->assign({nullptr, mesh(9), mesh(9)});

  stores = collect_stores({group});
  std::vector<std::string> names;
  for (const auto& o : stores.objects->get_all()) {
    names.push_back(o->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Group", "A", "B", "A1", "B1"}));
  EXPECT_EQ(stores.materials->size(), 1u);
  EXPECT_EQ(stores.materials->at(0), shared);
  EXPECT_EQ(stores.textures->get_all(), (std::vector{wall, floor}));
  EXPECT_EQ(stores.samplers->size(), 1u);
  EXPECT_EQ(stores.meshes->size(), 1u);
  // Two material components and one mesh component: components are counted per holder even when
  // they list the same material.
  EXPECT_EQ(stores.components->size(), 3u);
}

TEST_F(SubGroupTables, QueryKeepsTheLastRegistration) {
  EXPECT_EQ(query->list_serializers().size(), 5u);
  EXPECT_EQ(query->find_serializer(typeid(LightComponent)), nullptr);
  auto replacement = std::make_unique<GraphicsLoaderSaver>();
  // The new name makes the replacement recognisable. The count stays at 5 because it takes the
  // place of the earlier entry, whereas in ComponentStore the first registration wins.
  replacement->name = "Replacement";
  query->add_serializer(std::move(replacement), typeid(GraphicsComponent));
  EXPECT_EQ(query->find_serializer(typeid(GraphicsComponent))->name, "Replacement");
  EXPECT_EQ(query->list_serializers().size(), 5u);
}

TEST_F(SubGroupTables, SerializerDataTable) {
  // Indices are looked up in these stores, so they must be set before the calls below.
  for (IComponentSerializer* s : query->list_serializers()) {
    s->set_stores(stores);
  }
  // With one mesh and one texture stored, 0 is the only valid index for either.
  stores.meshes->add(mesh(4));
  stores.textures->add(texture(1));
  auto* meshes = query->find_serializer(typeid(MeshComponent));
  auto* materials = query->find_serializer(typeid(MaterialComponent));
  auto* graphics = query->find_serializer(typeid(GraphicsComponent));
  auto* sky = query->find_serializer(typeid(SkyboxComponent));

  auto hidden = std::make_shared<GraphicsComponent>();
  hidden->set_visible(0);
  EXPECT_EQ(graphics->serialize(hidden), nlohmann::json({{"Enable", false}}));
  EXPECT_EQ(
      std::static_pointer_cast<GraphicsComponent>(graphics->deserialize({{"Enable", false}}).component)->is_visible(),
      0);
  EXPECT_ANY_THROW(graphics->deserialize("x"));

  // A component with nothing to write gives null, and so does the next one, whose sole material
  // has expired.
  EXPECT_TRUE(meshes->serialize(std::make_shared<MeshComponent>()).is_null());
  auto lost = std::make_shared<MaterialComponent>();
  lost->materials().push_back(std::weak_ptr<backend::Material>());
  EXPECT_TRUE(materials->serialize(lost).is_null());

  struct Case {
    nlohmann::json data;
    std::size_t meshes;
  };
  // Null, a missing key and a text in place of the list all give an empty component. In the last
  // case "y" is passed over and 0.9 is cut to 0, so mesh 0 is listed twice.
  for (const Case& c : {Case{nullptr, 0}, Case{nlohmann::json::object(), 0}, Case{{{"meshes", "x"}}, 0},
                        Case{{{"meshes", {0, "y", 0.9}}}, 2}}) {
    auto read = std::static_pointer_cast<MeshComponent>(meshes->deserialize(c.data).component);
    EXPECT_EQ(read->meshes()->size(), c.meshes) << c.data;
  }
  // A number that names no mesh fails, unlike an element that is not a number: 1 is one past the
  // end and -1 is below the start.
  for (const nlohmann::json& bad : {nlohmann::json{{"meshes", {1}}}, nlohmann::json{{"meshes", {-1}}}}) {
    EXPECT_ANY_THROW(meshes->deserialize(bad)) << bad;
  }
  // No material was added to the stores, so even index 0 is out of range.
  EXPECT_THROW(materials->deserialize({{"materials", {0}}}), std::out_of_range);
  auto* translation = query->find_serializer(typeid(TranslationComponent));
  // Starts from a valid document, so the one changed value is what makes the read fail.
  nlohmann::json moved = translation->serialize(std::make_shared<TranslationComponent>());
  moved["translate"]["X"] = 1e300; // no float holds it
  EXPECT_THROW(translation->deserialize(moved), std::invalid_argument);
  // Null gives no component at all here, where the mesh serializer gives an empty one.
  EXPECT_EQ(sky->deserialize(nullptr).component, nullptr);
  EXPECT_THROW(sky->deserialize({{"SkyBox", 1}}), std::out_of_range);
  // The text "0" is not accepted as the number 0.
  EXPECT_ANY_THROW(sky->deserialize({{"SkyBox", "0"}}));
}

// A subtree whose objects hold components without a sub-group serializer
// comes back with each carried component on its own object.
TEST_F(SubGroupTables, UnservedComponentsKeepTheObjectTableAligned) {
  workspace_test::ProcessLog log;
  const auto group = object("Group");
  const auto lamp = object("Lamp", group);
  const auto box = object("Box", group);
  // Added ahead of the transform, so leaving it out of the table would shift the entries after it
  // and give components to the wrong objects.
  lamp->add_component(std::make_shared<Unserved>());
  add<TranslationComponent>(lamp)->translate = {1, 2, 3};
  box->add_component(std::make_shared<Unserved>());
  add<TranslationComponent>(box)->translate = {4, 5, 6};
  add<GraphicsComponent>(box)->set_visible(0);

  stores = collect_stores({group});
  for (IComponentSerializer* s : query->list_serializers()) {
    s->set_stores(stores);
  }
  const nlohmann::json components = component_document(*stores.components, *query);
  const nlohmann::json objects = obj_document(*stores.objects, *stores.components);
  // A component without a serializer still takes up an entry, which keeps the indices in the
  // object table right.
  EXPECT_EQ(components["Components"].size(), stores.components->size());
  EXPECT_TRUE(log.contains("Serializer Not Present for"));
  EXPECT_FALSE(objects["objs"][0].contains("parent"));
  // The parent is given as a position in the object table: Box is at 2 and names Group at 0, while
  // the root has no such key.
  EXPECT_EQ(objects["objs"][2]["parent"], 0);

  StoreSet read;
  // The serializers still point at the exported stores and must be moved to the new ones before
  // reading.
  for (IComponentSerializer* s : query->list_serializers()) {
    s->set_stores(read);
  }
  Scene target(nullptr);
  // Has to come first, because the object table picks components by their index in
  // read.components.
  apply_component_document(components, *read.components, *query);
  apply_obj_document(objects, *read.objects, *read.components, target);
  ASSERT_EQ(read.objects->size(), 3u);
  const auto& lamp_read = read.objects->at(1);
  const auto& box_read = read.objects->at(2);
  EXPECT_EQ(lamp_read->get_component<TranslationComponent>()->translate, glm::vec3(1, 2, 3));
  EXPECT_FALSE(lamp_read->has_component<GraphicsComponent>());
  EXPECT_EQ(box_read->get_component<TranslationComponent>()->translate, glm::vec3(4, 5, 6));
  EXPECT_EQ(box_read->get_component<GraphicsComponent>()->is_visible(), 0);
  EXPECT_EQ(box_read->parent().lock(), read.objects->at(0));
}

TEST_F(SubGroupTables, ComponentElementsThatCannotBeReadHoldTheirPlace) {
  workspace_test::ProcessLog log;
  for (IComponentSerializer* s : query->list_serializers()) {
    s->set_stores(stores);
  }
  const nlohmann::json translate = {{"translate", {{"X", 1}, {"Y", 2}, {"Z", 3}}},
                                    {"rotate", {{"X", 0}, {"Y", 0}, {"Z", 0}}},
                                    {"scale", {{"X", 1}, {"Y", 1}, {"Z", 1}}}};
  // Four elements in turn: a null, an unknown key, a known key without data and a complete one.
  // The first three yield no component but still count, so the last one lands at 3.
  const nlohmann::json doc = {{"Components",
                               {nullptr,
                                {{"key", "Nobody"}, {"data", 1}},
                                {{"key", "Translation"}},
                                {{"key", "Translation"}, {"data", translate}}}}};
  apply_component_document(doc, *stores.components, *query);
  ASSERT_EQ(stores.components->size(), 4u);
  EXPECT_EQ(stores.components->at(2).component, nullptr);
  EXPECT_NE(stores.components->at(3).component, nullptr);
  // Missing data is logged, while an unknown key is passed over without its name reaching the log.
  EXPECT_TRUE(log.contains("Exception while reading Data from"));
  EXPECT_FALSE(log.contains("Nobody"));
  // A key that is not a text fails outright, unlike one that is merely unknown.
  EXPECT_ANY_THROW(apply_component_document({{"Components", {{{"key", 7}}}}}, *stores.components, *query));

  // An object's list may hold other things than numbers; an index past the table fails.
  apply_obj_document({{"objs", {{{"name", "A"}, {"components", {"x", 3}}}}}}, *stores.objects, *stores.components,
                     scene);
  // "x" was passed over and 3 led to the complete transform.
  EXPECT_TRUE(stores.objects->at(0)->has_component<TranslationComponent>());
  // The table has four entries, so 4 is the first index past its end.
  EXPECT_THROW(apply_obj_document({{"objs", {{{"name", "B"}, {"components", {4}}}}}}, *stores.objects,
                                  *stores.components, scene),
               std::out_of_range);
  // A parent index past the objects read so far fails in the same way, even when the object has no
  // components.
  EXPECT_THROW(apply_obj_document({{"objs", {{{"name", "C"}, {"components", nlohmann::json::array()}, {"parent", 5}}}}},
                                  *stores.objects, *stores.components, scene),
               std::out_of_range);
}

} // namespace
