/*
 * Checks the object tree of a scene and the component service of its objects. The tree tests add,
 * move, remove and clone objects, then count how often an object turns up in a walk from the
 * roots, which reveals both lost and doubled entries. An observer counts removals next to that, so
 * a test can tell one removal from several. The service tests use two small component types to
 * check lookup by type, the link from a component to its owner, and what a clone takes along.
 */
#include <gtest/gtest.h>

#include "engine/pipe_component.h"
#include "engine/scene.h"
#include "engine/skybox_component.h"
#include "engine/translation_component.h"
#include "tests/engine/fake_renderer.h"
#include "tests/engine/test_support.h"

namespace ostrel::engine {
namespace {

// Keeps counts and no pointers, so it does not prolong the life of an object that a test watches
// through a weak pointer.
struct CountingObserver : scene_::IObjObserver {
  void object_added(const std::shared_ptr<IGameObject>&) override { ++added; }
  void object_removed(const std::shared_ptr<IGameObject>&) override { ++removed; }
  int added = 0;
  int removed = 0;
};

// Carries a number so that tests can tell instances of the same type apart. A clone is a separate
// component with the same value.
struct Tag : IComponent {
  explicit Tag(int v) : value(v) {}
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<Tag>(*this); }
  int value;
};

// Learns its owner through the handle base. After a clone, the copy has to name the copied object
// and not the one it was cloned from.
struct OwnerAware : IComponent, CompServiceHandle {
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<OwnerAware>(*this); }
};

// A named object added under `parent` (the root list when empty).
std::shared_ptr<IGameObject> add_named(Scene& scene, const char* name, const std::shared_ptr<IGameObject>& parent) {
  auto object = scene.create_obj_named(name);
  scene.add_obj(object, parent);
  return object;
}

// Compares by pointer. Zero means the object cannot be reached from the roots, and more than one
// means it is listed in several places.
int occurrences(const Scene& scene, const std::shared_ptr<IGameObject>& object) {
  int n = 0;
  scene.for_each_pre_order([&](const std::shared_ptr<IGameObject>& o) { n += o == object; });
  return n;
}

TEST(Scene, AddMovesAnObjectAndRootAddClearsParent) {
  Scene scene({});
  auto a = add_named(scene, "a", nullptr);
  auto b = add_named(scene, "b", nullptr);
  auto child = add_named(scene, "child", a);
  // Adding an object that is already listed moves it. If its entry under `a` stayed behind, the
  // count below would be 2.
  scene.add_obj(child, b);

  EXPECT_EQ(occurrences(scene, child), 1);
  EXPECT_EQ(child->parent().lock(), b);
  EXPECT_TRUE(a->children().empty());

  scene.add_obj(child, nullptr);
  EXPECT_EQ(occurrences(scene, child), 1);
  EXPECT_TRUE(child->parent().expired());
  // A root add appends, so back() is the object added last.
  EXPECT_EQ(scene.root_objects().back(), child);
}

TEST(Scene, RemoveTakesEveryListAndNotifiesOnce) {
  Scene scene({});
  auto observer = std::make_shared<CountingObserver>();
  scene.set_observer(observer);
  auto group = scene.create_obj();
  auto other = scene.create_obj();
  auto shared = scene.create_obj();
  scene.add_obj(group, nullptr);
  scene.add_obj(other, nullptr);
  scene.add_obj(shared, group);
  // Goes straight to the group and not through the scene, so `shared` is now listed under two
  // parents. One removal has to clear both entries and still notify a single time.
  std::static_pointer_cast<GroupObject>(other)->add_child(shared);

  EXPECT_TRUE(scene.remove_obj(shared));
  EXPECT_EQ(occurrences(scene, shared), 0);
  EXPECT_EQ(observer->removed, 1);
  EXPECT_TRUE(shared->parent().expired());

  // An object that is no longer in the tree gives false and no notification.
  EXPECT_FALSE(scene.remove_obj(shared));
  EXPECT_EQ(observer->removed, 1);
}

TEST(Scene, RemovingAListEntryByReferenceKeepsTheObjectUntilDone) {
  Scene scene({});
  auto observer = std::make_shared<CountingObserver>();
  scene.set_observer(observer);
  scene.add_obj(scene.create_obj_named("only"), nullptr);
  // A weak pointer, so that the root list stays the object's only owner and the expiry check below
  // means something.
  std::weak_ptr<IGameObject> watch = scene.root_objects().front();

  // The argument is the root list's own entry: erasing it must not free it mid-call.
  EXPECT_TRUE(scene.remove_obj(scene.root_objects().front()));
  EXPECT_TRUE(scene.root_objects().empty());
  EXPECT_EQ(observer->removed, 1);
  EXPECT_TRUE(watch.expired());

  // Moving a root under another object by its own list entry.
  auto group = add_named(scene, "group", nullptr);
  add_named(scene, "moved", nullptr);
  scene.add_obj(scene.root_objects().back(), group);
  ASSERT_EQ(group->children().size(), 1u);
  EXPECT_EQ(group->children().front()->name(), "moved");
}

TEST(Scene, ChangeCallbackOnlyForNotifyingAdd) {
  int changes = 0;
  Scene scene([&] { ++changes; });
  auto object = scene.create_obj();
  // The name an object gets when none is given.
  EXPECT_EQ(object->name(), "xxx");
  scene.add_obj(object, nullptr);
  EXPECT_EQ(changes, 0);
  // The object is already a root here, yet the notifying add still calls the callback. The plain
  // add before it and the detach after it leave the count alone.
  scene.add_obj_and_notify(object, nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(scene.detach_obj(object));
  EXPECT_EQ(changes, 1);
  // A detached object still refers to the scene that created it.
  EXPECT_EQ(&object->get_scene(), &scene);
}

// The scene keeps an index of where each object is listed; these sequences mix its own moves with direct list
// changes, which the next operation must see.
TEST(Scene, MovesAndRemovalsFollowSubtreesAndDirectListChanges) {
  Scene scene({});
  auto observer = std::make_shared<CountingObserver>();
  scene.set_observer(observer);
  // A subtree built outside the tree, then put in.
  auto top = scene.create_obj_named("top");
  auto middle = add_named(scene, "middle", top);
  auto leaf = add_named(scene, "leaf", middle);
  // A parent outside the tree is accepted, but the walk starts at the roots and cannot reach
  // `leaf` until `top` is added.
  EXPECT_EQ(occurrences(scene, leaf), 0);
  scene.add_obj(top, nullptr);
  EXPECT_EQ(occurrences(scene, leaf), 1);
  // A leaf of it moved to the root list, then its former parent removed with what is left under it.
  scene.add_obj(leaf, nullptr);
  EXPECT_TRUE(middle->children().empty());
  EXPECT_TRUE(scene.remove_obj(middle));
  EXPECT_TRUE(top->children().empty());
  EXPECT_FALSE(scene.remove_obj(middle));
  // A removed subtree's objects are out of the tree too.
  auto under = add_named(scene, "under", leaf);
  EXPECT_TRUE(scene.remove_obj(leaf));
  EXPECT_FALSE(scene.remove_obj(under)) << "under the removed leaf, not in the tree";
  scene.add_obj(under, top);
  EXPECT_EQ(under->parent().lock(), top);

  // Direct changes: a root listed twice, and a root also put under a group.
  auto twice = add_named(scene, "twice", nullptr);
  scene.root_objects().push_back(twice);
  std::static_pointer_cast<GroupObject>(top)->child_list().push_back(twice);
  // Two entries in the root list and one under `top`. The next removal takes one from each list,
  // so the roots go from 2 to 1 and `top` from 1 to 0, and a second removal is needed for the last
  // entry. Each of these calls notifies once.
  EXPECT_EQ(occurrences(scene, twice), 3);
  const int removed = observer->removed;
  EXPECT_TRUE(scene.remove_obj(twice));
  EXPECT_EQ(occurrences(scene, twice), 1) << "one occurrence from each list";
  EXPECT_EQ(observer->removed, removed + 1);
  EXPECT_TRUE(scene.remove_obj(twice));
  EXPECT_EQ(occurrences(scene, twice), 0);
  scene.add_obj(twice, under);
  EXPECT_EQ(occurrences(scene, twice), 1);

  // Taking every root takes the tree, as removing each root in turn does.
  auto other = add_named(scene, "other", nullptr);
  // A copy, because its size is needed after remove_all has emptied the real list.
  const auto roots = std::as_const(scene).root_objects();
  const int before = observer->removed;
  scene.remove_all();
  EXPECT_TRUE(std::as_const(scene).root_objects().empty());
  // Counts roots, not objects. Here the roots are `top` and `other`, so 2 is added although
  // `under` and `twice` leave the tree with them.
  EXPECT_EQ(observer->removed, before + static_cast<int>(roots.size()));
  EXPECT_FALSE(scene.remove_obj(twice));
  EXPECT_EQ(twice->parent().lock(), under) << "the subtrees stay whole";
  // Objects can be added again after remove_all. `twice` stays out because its root `top` is not
  // put back.
  scene.add_obj(other, nullptr);
  EXPECT_EQ(occurrences(scene, other), 1);
  EXPECT_EQ(occurrences(scene, twice), 0);
}

TEST(Scene, FindIsBreadthFirst) {
  Scene scene({});
  auto a = add_named(scene, "a", nullptr);
  auto deep = add_named(scene, "x", a);
  add_named(scene, "b", nullptr);
  auto shallow = add_named(scene, "x", nullptr);
  auto first_at_depth = add_named(scene, "y", a);
  add_named(scene, "y", deep);

  // A depth-first search would get both names wrong. It would meet `deep` under `a` before the
  // root "x", and the "y" below `deep` before the one directly under `a`.
  EXPECT_EQ(scene.find_obj("x"), shallow);
  EXPECT_EQ(scene.find_obj("y"), first_at_depth);
  EXPECT_EQ(scene.find_obj("none"), nullptr);
}

TEST(Scene, ChildrenIsACopy) {
  Scene scene({});
  auto parent = scene.create_obj();
  scene.add_obj(parent, nullptr);
  scene.add_obj(scene.create_obj(), parent);
  auto copy = children_of(*parent);
  copy.clear();
  EXPECT_EQ(parent->children().size(), 1u);
}

TEST(Scene, CloneCopiesTheSubtreeWithOwnComponents) {
  Scene scene({});
  auto root = add_named(scene, "root", nullptr);
  auto child = add_named(scene, "child", root);
  auto grandchild = add_named(scene, "grandchild", child);
  grandchild->add_component(std::make_shared<Tag>(7));
  grandchild->add_component(std::make_shared<OwnerAware>());

  // The clone is returned outside the tree. It has no parent and is not listed in the scene, while
  // the links inside the copied subtree point to the copies.
  auto copy = root->clone();
  ASSERT_EQ(copy->children().size(), 1u);
  auto copied_child = copy->children()[0];
  ASSERT_EQ(copied_child->children().size(), 1u);
  auto copied_grandchild = copied_child->children()[0];
  EXPECT_EQ(copy->name(), "root");
  EXPECT_EQ(copied_grandchild->name(), "grandchild");
  EXPECT_TRUE(copy->parent().expired());
  EXPECT_EQ(copied_child->parent().lock(), copy);
  EXPECT_EQ(occurrences(scene, copy), 0);

  auto tag = copied_grandchild->get_component<Tag>();
  ASSERT_TRUE(tag);
  EXPECT_NE(tag, grandchild->get_component<Tag>());
  EXPECT_EQ(tag->value, 7);
  EXPECT_EQ(copied_grandchild->get_component<OwnerAware>()->get_owner().lock(), copied_grandchild);
  EXPECT_EQ(grandchild->get_component<OwnerAware>()->get_owner().lock(), grandchild);
}

TEST(Scene, CollectComponentsIsDepthFirst) {
  Scene scene({});
  auto a = scene.create_obj();
  auto b = scene.create_obj();
  auto c = scene.create_obj();
  scene.add_obj(a, nullptr);
  scene.add_obj(b, a);
  scene.add_obj(c, nullptr);
  c->add_component(std::make_shared<Tag>(3));
  b->add_component(std::make_shared<Tag>(2));
  a->add_component(std::make_shared<Tag>(1));
  a->add_component(std::make_shared<Tag>(9));
  std::vector<int> values;
  for (const auto& tag : scene.collect_components<Tag>()) {
    values.push_back(tag->value);
  }
  // The components were added from the last object to the first, so this order comes from the
  // tree. The 9 is missing because an object gives only its first component of the type.
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

TEST(ComponentService, LookupsByExactAndConvertibleType) {
  Scene scene({});
  auto object = scene.create_obj();
  object->add_component(std::make_shared<Tag>(1));
  object->add_component(std::make_shared<Tag>(2));
  object->add_component(std::make_shared<OwnerAware>());

  EXPECT_EQ(object->get_component<Tag>()->value, 1);
  auto entries = object->component_service().get_components();
  ASSERT_EQ(entries.size(), 3u);
  std::vector<int> tag_values;
  for (const auto& [type, component] : entries) {
    if (auto* tag = dynamic_cast<Tag*>(component.get())) {
      tag_values.push_back(tag->value);
    }
  }
  EXPECT_EQ(tag_values, (std::vector<int>{1, 2}));
  // Lookup of several components goes by conversion, so the base type finds all three. The single
  // lookup further down goes by exact type and finds none for the same base.
  EXPECT_EQ(object->get_all<IComponent>().size(), 3u);
  EXPECT_FALSE(object->get_component<TranslationComponent>());
  EXPECT_FALSE(object->has_component<TranslationComponent>());
  EXPECT_FALSE(object->get_component<IComponent>()); // exact type only
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((object->has_all<Tag, OwnerAware>()));
  // The service needs the dynamic type of the component, and typeid on a dereferenced null pointer
  // throws this exception.
  EXPECT_THROW(object->add_component(nullptr), std::bad_typeid);
}

TEST(ComponentService, OwnerFollowsTheLastServiceAndEndsWithTheObject) {
  Scene scene({});
  auto first = scene.create_obj();
  auto second = scene.create_obj();
  auto component = std::make_shared<OwnerAware>();
  EXPECT_TRUE(component->get_owner().expired());
  first->add_component(component);
  EXPECT_EQ(component->get_owner().lock(), first);
  second->add_component(component);
  EXPECT_EQ(component->get_owner().lock(), second);
  // `second` was never added to the scene, so this ends the object. The component is still held
  // here, and its owner link must expire with the object.
  second.reset();
  EXPECT_TRUE(component->get_owner().expired());
}

TEST(ComponentService, CloneLeavesOutSkyboxAndPipe) {
  // Comes first so that the fake renderer outlives the camera, screen and pipe created below.
  test::FakeBackendScope backend;
  test::LogCapture log;
  Scene scene({});
  auto object = scene.create_obj();
  auto camera = std::make_shared<CameraComponent>(64, 64);
  auto screen = std::make_shared<ScreenComponent>(64.0f, 64.0f);
  object->add_component(std::make_shared<TranslationComponent>());
  object->add_component(std::make_shared<SkyboxComponent>(nullptr));
  object->add_component(std::make_shared<PipeComponent>(camera, screen));

  std::shared_ptr<IGameObject> copy;
  // The copy is declared outside because the macro runs its statement in a block of its own.
  // Components that cannot be copied are left out and must not make the clone throw.
  ASSERT_NO_THROW(copy = object->clone());
  EXPECT_TRUE(copy->get_component<TranslationComponent>());
  EXPECT_FALSE(copy->get_component<SkyboxComponent>());
  EXPECT_FALSE(copy->get_component<PipeComponent>());
  EXPECT_EQ(log.count("Trying to copy PipeComponent"), 1);
  // The one record belongs to the original's pipe, so cloning has not created a second one in the
  // renderer.
  EXPECT_EQ(backend.renderer().pipes.records.size(), 1u);
}

} // namespace
} // namespace ostrel::engine
