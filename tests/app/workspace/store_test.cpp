// The indexed stores: positions, identity, serializer registries, and the
// component and task tables.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/workspace/store/action_task_store.h"
#include "app/workspace/store/component_store.h"
#include "app/workspace/store/dev_obj_store.h"
#include "app/workspace/store/video_filter_parser_manager.h"
#include "engine/action_component.h"
#include "log_sink.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;

// Runs the indexed stores through small fake components, tasks and serializers whose JSON is short
// enough to compare as exact text. A test registers serializers first, because adding a component
// of an unregistered type is refused, then fills a store and checks positions, since tables refer
// to components by position. A fake that refers to others puts them in the store before itself, so
// their positions exist when it is written. Round trips feed the written table to a second store
// with its own serializers and check that positions survive. The task store is built on a
// component store, which turns its references into positions and back.
struct Leaf : engine::IComponent {
  explicit Leaf(int v = 0) : value(v) {}
  std::shared_ptr<engine::IComponent> clone() const override { return std::make_shared<Leaf>(value); }
  int value;
};

// Refers to two leaves, as an action sequence refers to its actions.
struct Parent : engine::IComponent {
  std::shared_ptr<engine::IComponent> clone() const override { return nullptr; }
  // The values 1 and 2 differ so that a written table shows which leaf took which position.
  std::shared_ptr<Leaf> a = std::make_shared<Leaf>(1), b = std::make_shared<Leaf>(2);
};

// A leaf's whole state is its int, so its data is a bare number: Leaf(2) is written as 2. The name
// can be chosen so that a test can try to register a second serializer for the same type under
// another key.
struct LeafSerializer : IComponentSerializer {
  explicit LeafSerializer(std::string name = "Leaf") : IComponentSerializer(std::move(name)) {}
  nlohmann::json serialize(const std::shared_ptr<engine::IComponent>& c) override {
    // The cast is unchecked and relies on the store picking the serializer by the component's
    // exact type.
    return static_cast<Leaf&>(*c).value;
  }
  CompStorePack deserialize(const nlohmann::json& data) override {
    return {typeid(Leaf), std::make_shared<Leaf>(data.get<int>())};
  }
};

// Writes positions in place of the leaves themselves, so its output has meaning only together with
// the table the leaves are in.
struct ParentSerializer : IComponentSerializer {
  ParentSerializer() : IComponentSerializer("Parent") {}
  nlohmann::json serialize(const std::shared_ptr<engine::IComponent>& c) override {
    auto& p = static_cast<Parent&>(*c);
    // Both lookups are dereferenced without a test: the leaves must already be in comp_store,
    // which add_refs sees to. Leaves at 0 and 1 give the array [0,1].
    return {*comp_store->index_of({typeid(Leaf), p.a}), *comp_store->index_of({typeid(Leaf), p.b})};
  }
  // The data is ignored and a Parent with new leaves is built, so a round trip can check the type
  // at this position but not its references.
  CompStorePack deserialize(const nlohmann::json&) override { return {typeid(Parent), std::make_shared<Parent>()}; }
  // Hands a and then b to the store ahead of the parent, which is why they get 0 and 1 and the
  // parent gets 2.
  void add_refs(const std::shared_ptr<engine::IComponent>& c, ICompStore& store) override {
    auto& p = static_cast<Parent&>(*c);
    store.add({typeid(Leaf), p.a});
    store.add({typeid(Leaf), p.b});
  }
};

// Items whose identity can change after they are stored, as a material's reads 0 once it is gone.
struct Tagged {
  // Copies of an item share this number, so a test that writes through its own copy also changes
  // the identity of the stored one.
  std::shared_ptr<std::uint64_t> id;
};
struct TaggedStore : UniqueIndexStore<Tagged> {
  // Reads the current value on each call, so a position remembered under an earlier identity can
  // go stale.
  std::uint64_t unique_id(const Tagged& item) const override { return *item.id; }
  // Grows items and ext together, as they hold one element per item, but skips add and whatever
  // add would record about the new position.
  void append_directly(const Tagged& item) {
    items.push_back(item);
    ext.emplace_back();
  }
};
Tagged tagged(std::uint64_t id) { return {std::make_shared<std::uint64_t>(id)}; }

// A position is found whatever happened to the store since it was last looked at: removals, appends that pass
// add by, identities that changed, and the identity 0 that several items may share.
TEST(UniqueIndexStore, FindsPositionsAfterEveryKindOfChange) {
  TaggedStore store;
  const Tagged a = tagged(10), b = tagged(20), c = tagged(30);
  // The last item is a separate object that shares only the identity 20 with b, which is enough
  // for it to be dropped.
  for (const Tagged& item : {a, b, c, tagged(20)}) {
    store.add(item);
  }
  ASSERT_EQ(store.size(), 3u) << "an identity already present is not added again";
  EXPECT_EQ(store.find(c), 2u);

  // Removing a moves the rest down by one: b from 1 to 0 and c from 2 to 1.
  store.remove(0);
  EXPECT_EQ(store.find(b), 0u);
  EXPECT_EQ(store.find(c), 1u);
  EXPECT_EQ(store.find(a), std::nullopt);

  const Tagged d = tagged(40);
  store.append_directly(d);
  EXPECT_EQ(store.find(d), 2u);

  // b's identity becomes 0 (gone), then a new item takes its old one.
  *b.id = 0;
  // The item is still at position 0, but it now answers to 0 and no longer to 20.
  EXPECT_EQ(store.find(tagged(20)), std::nullopt);
  EXPECT_EQ(store.find(tagged(0)), 0u);
  // No stored item reads 20 at this point, so this one is new and goes to the end: the identities
  // are now 0, 30, 40, 20.
  store.add(tagged(20));
  EXPECT_EQ(store.find(tagged(20)), 3u);
  *d.id = 0;
  EXPECT_EQ(store.find(tagged(0)), 0u) << "the first of those that share it";

  store.clear();
  EXPECT_EQ(store.find(c), std::nullopt);
  // Numbering starts afresh after clear, so c gets 0 and not its former 1.
  store.add(c);
  EXPECT_EQ(store.find(c), 0u);
}

// Both serializers are needed even for a test that adds just a Parent, because its leaves are
// added along with it.
struct ComponentStoreTest : ::testing::Test {
  ComponentStoreTest() {
    store.add_serializer(std::make_unique<LeafSerializer>(), typeid(Leaf));
    store.add_serializer(std::make_unique<ParentSerializer>(), typeid(Parent));
  }
  ComponentStore store;
};

TEST_F(ComponentStoreTest, ReferencedComponentsComeFirstAndDuplicatesAreDropped) {
  auto parent = std::make_shared<Parent>();
  store.add({typeid(Parent), parent});
  // The parent and both leaves are found again, so the size stays at 3 and does not grow to 6.
  store.add({typeid(Parent), parent});
  ASSERT_EQ(store.size(), 3u);
  EXPECT_EQ(store.index_of({typeid(Leaf), parent->a}), 0u);
  EXPECT_EQ(store.index_of({typeid(Leaf), parent->b}), 1u);
  EXPECT_EQ(store.index_of({typeid(Parent), parent}), 2u);
  EXPECT_EQ(store.index_of({typeid(Leaf), std::make_shared<Leaf>()}), std::nullopt);
  // A plain try block lets the message be compared as well as the type; FAIL reports the case
  // where nothing is thrown.
  try {
    store.get(3);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
}

TEST_F(ComponentStoreTest, TypeWithoutSerializerIsRefusedAndFirstRegistrationWins) {
  // Derives from a registered type to show that the serializer is looked up by exact type and not
  // through the base.
  struct Other : Leaf {};
  try {
    store.add({typeid(Other), std::make_shared<Other>()});
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
  EXPECT_EQ(store.size(), 0u);
  // Leaf already has a serializer, so this one is dropped and cannot be found under its own name
  // either.
  store.add_serializer(std::make_unique<LeafSerializer>("Second"), typeid(Leaf));
  EXPECT_EQ(store.serializer_named("Second"), nullptr);
  ASSERT_NE(store.serializer_named("Leaf"), nullptr);
  EXPECT_EQ(store.serializer_named("Leaf")->comp_store, &store);
  // Clearing drops components but keeps the serializers; otherwise the add that follows would
  // throw.
  store.clear();
  store.add({typeid(Leaf), std::make_shared<Leaf>()});
  EXPECT_EQ(store.size(), 1u);
}

TEST_F(ComponentStoreTest, TableRoundTripKeepsPositions) {
  // An empty store is written as null, and reading null further down gives an empty store again.
  EXPECT_TRUE(store.serialize().is_null());
  store.add({typeid(Parent), std::make_shared<Parent>()});
  const nlohmann::json doc = store.serialize();
  workspace_test::save_seed("components.json", doc.dump(4));
  // The text is stable because nlohmann::json keeps object keys sorted. The parent's [0,1] are the
  // positions of the two entries before it.
  EXPECT_EQ(doc.dump(), R"({"Components":[{"data":1,"key":"Leaf"},{"data":2,"key":"Leaf"},)"
                        R"({"data":[0,1],"key":"Parent"}]})");
  ComponentStore read;
  read.add_serializer(std::make_unique<LeafSerializer>(), typeid(Leaf));
  read.add_serializer(std::make_unique<ParentSerializer>(), typeid(Parent));
  read.deserialize(nullptr);
  EXPECT_EQ(read.size(), 0u);
  read.deserialize(doc);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(std::static_pointer_cast<Leaf>(read.get(1).component)->value, 2);
  EXPECT_EQ(read.get(2).type, std::type_index(typeid(Parent)));
}

TEST_F(ComponentStoreTest, UnknownKeyFailsRatherThanShiftingPositions) {
  // Skipping the unknown entry would put the leaf of value 2 at 0 instead of 1, and stored
  // positions would then name the wrong component.
  const auto doc = nlohmann::json::parse(R"({"Components":[{"data":1,"key":"Gone"},{"data":2,"key":"Leaf"}]})");
  EXPECT_THROW(store.deserialize(doc), std::invalid_argument);
  EXPECT_THROW(store.deserialize(nlohmann::json::parse(R"({"Components":[{"data":1}]})")), nlohmann::json::exception);
}

struct Step : engine::ActionTask {
  void start() override {}
  void reset() override {}
  void completed() override {}
  void update(double) override {}
};

struct StepSerializer : ITaskSerializer {
  StepSerializer() : ITaskSerializer("Step") {}
  // The text goes out through the reference and the return value alike.
  nlohmann::json serialize(nlohmann::json& data, const std::shared_ptr<engine::ActionTask>&) override {
    data = "step";
    return data;
  }
  // The new Step has no name set here, so the "Move" checked after loading has to come from the
  // store.
  TaskStorePack deserialize(const nlohmann::json&) override { return {typeid(Step), std::make_shared<Step>()}; }
};

struct ActionSerializer : IComponentSerializer {
  ActionSerializer() : IComponentSerializer("Action") {}
  nlohmann::json serialize(const std::shared_ptr<engine::IComponent>&) override { return nullptr; }
  CompStorePack deserialize(const nlohmann::json&) override {
    return {typeid(engine::ActionComponent), std::make_shared<engine::ActionComponent>()};
  }
};

TEST(ActionTaskStore, TaskTableRoundTripAttachesTasksToTheirActions) {
  ComponentStore components;
  components.add_serializer(std::make_unique<ActionSerializer>(), typeid(engine::ActionComponent));
  components.add_serializer(std::make_unique<LeafSerializer>(), typeid(Leaf));
  ActionTaskStore tasks(components);
  tasks.add_serializer(typeid(Step), std::make_unique<StepSerializer>());

  auto first = std::make_shared<engine::ActionComponent>();
  auto second = std::make_shared<engine::ActionComponent>();
  auto gone = std::make_shared<engine::ActionComponent>();
  components.add({typeid(engine::ActionComponent), first});
  // The leaf between the two actions puts second at 2, which shows that Action counts positions
  // among all components and not just among actions.
  components.add({typeid(Leaf), std::make_shared<Leaf>()});
  components.add({typeid(engine::ActionComponent), second});
  auto task = std::make_shared<Step>();
  task->set_name("Move");
  // One task added with several actions makes a single row that has one entry in Refs for each
  // stored action.
  tasks.add_task_ref(task, first, 0.0, 2.5);
  tasks.add_task_ref(task, second, 1.0, 3.0);
  tasks.add_task_ref(task, gone, 1.0, 3.0); // not in the component store: left out
  ASSERT_EQ(tasks.size(), 1u);
  const nlohmann::json doc = tasks.serialize();
  EXPECT_EQ(doc.dump(), R"({"Tasks":[{"Refs":[{"Action":0,"Duration":2.5,"Start":0.0},)"
                        R"({"Action":2,"Duration":3.0,"Start":1.0}],"data":"step","key":"Step","name":"Move"}]})");

  ComponentStore read_components;
  read_components.add_serializer(std::make_unique<ActionSerializer>(), typeid(engine::ActionComponent));
  read_components.add_serializer(std::make_unique<LeafSerializer>(), typeid(Leaf));
  read_components.deserialize(components.serialize());
  ActionTaskStore read(read_components);
  read.add_serializer(typeid(Step), std::make_unique<StepSerializer>());
  nlohmann::json with_bad_ref = doc;
  // Position 1 exists but holds the leaf. A reference to something other than an action does not
  // stop the load, and the task still arrives.
  with_bad_ref["Tasks"][0]["Refs"].push_back({{"Action", 1}, {"Duration", 1.0}, {"Start", 0.0}});
  read.deserialize(with_bad_ref);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.get(0).task->name(), "Move");

  nlohmann::json past_end = doc;
  // Position 7 is past the three components, and that does fail, unlike a position of the wrong
  // type.
  past_end["Tasks"][0]["Refs"][0]["Action"] = 7;
  ActionTaskStore again(read_components);
  again.add_serializer(typeid(Step), std::make_unique<StepSerializer>());
  EXPECT_THROW(again.deserialize(past_end), std::out_of_range);
}

// The tag tells apart two serializers registered under one name.
struct NamedSerializer : v_filter::IFilterSerializer {
  NamedSerializer(std::string name, int tag_) : IFilterSerializer(std::move(name)), tag(tag_) {}
  nlohmann::json serialize() override { return tag; }
  int tag;
};

TEST(VideoFilterParserManager, FirstOfANameWinsAndClearEmpties) {
  VideoFilterParserManager service;
  EXPECT_EQ(service.get_serializer("Crop"), std::nullopt);
  service.add_serializer(std::make_unique<NamedSerializer>("Crop", 1));
  service.add_serializer(std::make_unique<NamedSerializer>("Crop", 2));
  // Names match as a whole: this longer one does not stand in for "Crop", nor does "Cro" find
  // either of them.
  service.add_serializer(std::make_unique<NamedSerializer>("Crop Filter", 3));
  ASSERT_TRUE(service.get_serializer("Crop"));
  EXPECT_EQ((*service.get_serializer("Crop"))->serialize(), 1);
  EXPECT_EQ(service.get_serializer("Cro"), std::nullopt);
  service.clear();
  EXPECT_EQ(service.get_serializer("Crop"), std::nullopt);
  EXPECT_EQ(service.get_deserializer("Crop"), std::nullopt);
}

} // namespace
