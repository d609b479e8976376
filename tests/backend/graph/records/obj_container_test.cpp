// The record stores: ids, stable addresses, add, erase and the observer hooks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "backend/graph/light.h"
#include "backend/graph/obj_container.h"
#include "backend/graph/screen_impl.h"
#include "backend/pass_base/camera.h"

namespace {

using namespace ostrel::backend;

// Ids come from a counter that erase does not turn back. An id kept by a holder after its record
// is gone therefore cannot start to mean a different record.
TEST(ObjContainer, IdsStartAtOneAndAreNeverGivenAgain) {
  ObjContainer<Camera> cameras;
  auto first = cameras.create();
  auto second = cameras.create();
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(second.id, 2u);
  // The result pairs the id with a reference to the stored record, and create has written the same
  // id into that record.
  EXPECT_EQ(first.object.id, 1u);
  // Taken before the erase and the many insertions below, to be compared once they are done.
  Camera* const second_address = &second.object;

  cameras.erase(1);
  EXPECT_FALSE(cameras.find(1).has_value());
  // Id 1 is free again at this point, yet the next record gets 3.
  EXPECT_EQ(cameras.create().id, 3u);
  // Enough insertions to make a container that keeps its elements in one growing block move them.
  for (int i = 0; i < 50; ++i) {
    cameras.create();
  }
  // Later insertions do not move a stored record.
  ASSERT_TRUE(cameras.find(2).has_value());
  EXPECT_EQ(&cameras.find(2)->get(), second_address);
}

TEST(ObjContainer, AddKeepsARecordAlreadyStored) {
  ObjContainer<Light> lights;
  int added = 0;
  lights.added.push_back([&](Light&) { ++added; });
  Light bright;
  bright.intensity = 7.0f;
  Light dim;
  dim.intensity = 0.5f;

  Light& stored = lights.add(4, bright);
  // Id 4 is taken, so `dim` is discarded and the existing record comes back with intensity 7.
  Light& again = lights.add(4, dim);
  EXPECT_EQ(&stored, &again);
  EXPECT_FLOAT_EQ(again.intensity, 7.0f);
  // Observers are called for both adds, including the one that stored nothing. An observer can
  // therefore hear of the same record twice.
  EXPECT_EQ(added, 2);
  EXPECT_EQ(lights.records.size(), 1u);
}

TEST(ObjContainer, EraseOfAMissingIdThrowsBeforeAnyCallback) {
  ObjContainer<Camera> cameras;
  cameras.create();
  int removed = 0;
  cameras.removed.push_back([&](Camera&) { ++removed; });
  try {
    cameras.erase(2);
    // Leaves the test at once if erase returns normally.
    FAIL() << "erase of a missing id returned";
  } catch (const std::out_of_range& e) {
    // The message is compared in full, so it has to stay exactly as it is.
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
  // The lookup fails before any observer runs, so none hears of a removal that does not happen.
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(cameras.find(1).has_value());
}

TEST(ObjContainer, CallbacksRunInOrderOnTheStoredRecord) {
  ObjContainer<Camera> cameras;
  std::vector<std::string> calls;
  cameras.added.push_back([&](Camera& c) {
    // The record is already in the store when observers hear of it.
    ASSERT_TRUE(cameras.find(c.id).has_value());
    // Observers get the stored record itself and not a copy, so changes they make to it are kept.
    EXPECT_EQ(&cameras.find(c.id)->get(), &c);
    calls.push_back("added a " + std::to_string(c.id));
  });
  cameras.added.push_back([&](Camera& c) { calls.push_back("added b " + std::to_string(c.id)); });
  // Removal observers run before the record leaves the store, so they can still look it up by id.
  cameras.removed.push_back([&](Camera& c) {
    EXPECT_TRUE(cameras.find(c.id).has_value());
    calls.push_back("removed " + std::to_string(c.id));
  });

  cameras.create();
  cameras.erase(1);
  // Callbacks of one list run in the order they were registered, "a" before "b".
  EXPECT_EQ(calls, (std::vector<std::string>{"added a 1", "added b 1", "removed 1"}));
  EXPECT_FALSE(cameras.find(1).has_value());
}

TEST(ObjContainer, AnEmptyCallbackThrowsWhenReached) {
  ObjContainer<Camera> cameras;
  // Adds an empty std::function, which throws std::bad_function_call when it is called.
  cameras.added.emplace_back();
  EXPECT_THROW(cameras.create(), std::bad_function_call);
  EXPECT_TRUE(cameras.find(1).has_value()); // stored before the callbacks ran

  // The empty entry is taken out of the added list, so the next throw can only come from the
  // removed list.
  cameras.added.clear();
  cameras.removed.emplace_back();
  // The exception leaves erase before the record is taken out, because the callbacks run first.
  EXPECT_THROW(cameras.erase(1), std::bad_function_call);
  EXPECT_TRUE(cameras.find(1).has_value()); // not removed
}

// Screens and pipes are made with only their id and implementation pointer set.
TEST(ObjContainer, CreateWithAMakerSeesTheNewId) {
  ObjContainer<Screen> screens;
  screen::ImplRef impl;
  // The maker receives the new id and builds the record itself, including writing the id into it.
  auto made = screens.create([&](std::uint32_t id) {
    Screen s;
    s.id = id;
    s.impl = &impl;
    return s;
  });
  EXPECT_EQ(made.id, 1u);
  EXPECT_EQ(made.object.get_id(), 1u);
  EXPECT_EQ(made.object.impl, &impl);
}

// Deleting the copy operations also leaves the type without implicit moves, so a store has to
// construct it in place. The constructor takes the id first, because emplace puts the new id ahead
// of the caller's arguments.
struct Pinned {
  Pinned(std::uint32_t id_, std::string name_) : id(id_), name(std::move(name_)) {}
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  std::uint32_t id;
  std::string name;
};

TEST(ObjContainer, EmplaceBuildsRecordsThatCannotMove) {
  ObjContainer<Pinned> store;
  store.emplace("first");
  auto made = store.emplace("player");
  EXPECT_EQ(made.id, 2u);
  EXPECT_EQ(made.object.id, 2u);
  EXPECT_EQ(made.object.name, "player");
  // The const overload of find has to work as well, and a missing id gives an empty result instead
  // of an exception.
  const ObjContainer<Pinned>& view = store;
  EXPECT_TRUE(view.find(2).has_value());
  EXPECT_FALSE(view.find(3).has_value());
}

TEST(RecordDefaults, NewCameraAndLight) {
  ObjContainer<Camera> cameras;
  cameras.create();
  // The second camera is checked, so the defaults hold beyond the first record. The reference
  // stays valid because the store keeps the record in place.
  const Camera& camera = cameras.create().object;
  EXPECT_EQ(camera.id, 2u);
  EXPECT_DOUBLE_EQ(camera.fovy, 45.0);
  EXPECT_DOUBLE_EQ(camera.near_plane, 1.0);
  EXPECT_DOUBLE_EQ(camera.far_plane, 200.0);
  EXPECT_EQ(camera.up_vector, glm::vec3(0, 1, 0));
  EXPECT_EQ(camera.front_vector, glm::vec3(0, 0, 1));
  EXPECT_EQ(camera.dimension, (ostrel::utils::ImgSize{800, 800}));
  EXPECT_EQ(camera.scale, glm::vec3(1, 1, 1));
  EXPECT_TRUE(camera.capture_enabled);
  // 45 degrees times pi / 180 is pi / 4, about 0.7853981633974483.
  EXPECT_NEAR(fovy_radians(camera), 0.7853981633974483, 1e-15);

  ObjContainer<Light> lights;
  const Light& light = lights.create().object;
  EXPECT_EQ(light.id, 1u);
  EXPECT_EQ(light.type, 0);
  EXPECT_TRUE(light.light_on);
  EXPECT_TRUE(light.shadow_enabled);
  EXPECT_FLOAT_EQ(light.intensity, 1.0f);
  EXPECT_FLOAT_EQ(light.cutoff, 30.0f);
  EXPECT_FLOAT_EQ(light.outer_cutoff, 45.0f);
  EXPECT_FLOAT_EQ(light.constant_factor, 0.1f);
  EXPECT_FLOAT_EQ(light.linear_factor, 1.0f);
  EXPECT_FLOAT_EQ(light.quadratic_factor, 0.0f);
  EXPECT_EQ(light.direction, glm::vec3(0, 0, 1));
  EXPECT_EQ(light.color, glm::vec3(0, 0, 0));
}

} // namespace
