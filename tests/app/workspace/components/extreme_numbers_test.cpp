// Numbers at and past a float's limits through the workspace's own save and
// load: a save never writes a file its load refuses, and a number a float
// cannot hold is read as the nearest one and said.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <unistd.h>

#include "app/workspace/manager/workspace_manager.h"
#include "backend/graph/material_properties.h"
#include "components_fixture.h"
#include "engine/action_seq_component.h"
#include "engine/graphics_component.h"

namespace {

using namespace components_test;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr float float_max = std::numeric_limits<float>::max();

// Reads the file as raw bytes, so that two files compare equal only if they match byte for byte. A
// file that cannot be opened gives an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a saved `v` reads back as.
double expected(double v) { return std::isnan(v) ? 0.0 : std::clamp<double>(v, -float_max, float_max); }

// Every place of a number that may be any float, with `visit` given its JSON pointer.
void each_float(json& value, const std::string& pointer, const std::function<void(json&, const std::string&)>& visit) {
  if (value.is_number_float()) {
    visit(value, pointer);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      each_float(value[i], pointer + "/" + std::to_string(i), visit);
    }
  } else if (value.is_object()) {
    for (auto& [key, element] : value.items()) {
      each_float(element, pointer + "/" + key, visit);
    }
  }
}

class ExtremeNumbers : public ComponentsGpu {
protected:
  void SetUp() override {
    ComponentsGpu::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folders; a
    // folder left by an earlier process with the same id is emptied first.
    root = fs::temp_directory_path() / ("extreme_numbers_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    scene = std::make_unique<engine::Scene>(nullptr);
    media = std::make_unique<MediaAssets>();
    // The manager asks for the scene through a callback and is given the library, the device and
    // the media assets, so all of these have to exist before it.
    manager = make_workspace_manager([this]() -> engine::Scene& { return *scene; }, workspace_library, *device, *media);
  }
  void TearDown() override {
    // The manager is released before the scene, library and media it was made from, and the device
    // goes last, in the base class.
    manager.reset();
    scene.reset();
    workspace_library.clear();
    media.reset();
    fs::remove_all(root);
    ComponentsGpu::TearDown();
  }

  // The components are moved onto the object before it enters the scene. The object has no parent,
  // so it becomes a root object, and the test can clear the scene by removing the roots.
  std::shared_ptr<engine::IGameObject> add(const std::string& name,
                                           std::vector<std::shared_ptr<engine::IComponent>> components) {
    auto object = scene->create_obj_named(name);
    for (auto& component : components) {
      object->add_component(std::move(component));
    }
    scene->add_obj(object, nullptr);
    return object;
  }

  // One object of each component kind with numbers, every number of it `v`.
  void build(float v) {
    const glm::vec3 all(v);
    auto moved = std::make_shared<engine::TranslationComponent>();
    moved->translate = moved->rotate = moved->scale = all;
    add("Moved", {moved, std::make_shared<engine::GraphicsComponent>()});

    auto light = std::make_shared<engine::LightComponent>();
    light->set_type(2);
    light->set_intensity(v);
    light->set_cutoff(v);
    light->set_outer_cutoff(v);
    light->set_constant_factor(v);
    light->set_linear_factor(v);
    light->set_quadratic_factor(v);
    light->set_color(all);
    light->set_direction(all);
    add("Lamp", {light});

    auto camera = std::make_shared<engine::CameraComponent>(640, 480);
    camera->set_near_plane(v);
    camera->set_far_plane(v);
    camera->set_fovy(v);
    camera->set_up_vector(all);
    camera->set_front_vector(all);
    camera->set_bg_color(glm::vec4(v));
    add("Eye", {camera});
    add("Screen", {std::make_shared<engine::ScreenComponent>(v, v)});

    // The task turns the component that "Moved" already holds, so the saved task has to refer to a
    // component of another object.
    auto turn = std::make_shared<TranslationTask>(moved);
    turn->set_name("Turn");
    auto wobble = std::make_shared<engine::AnimationTask>();
    wobble->set_name("Wobble");
    // One segment whose four points all lie at (v, v), which carries the extreme value into the
    // key points of an animation as well.
    wobble->tracks[0].segments = {{glm::vec2(v), glm::vec2(v), glm::vec2(v), glm::vec2(v)}};
    auto action = std::make_shared<engine::ActionComponent>();
    action->set_name("Act");
    action->set_duration(v);
    action->set_play_speed(v);
    action->add_task(turn, v, v);
    action->add_task(wobble, v, v);
    auto sequence = std::make_shared<engine::ActionSeqComponent>();
    sequence->set_name("Show");
    sequence->add_action(action, v, v);
    add("Director", {action, sequence});

    // create_material hands out a weak pointer, and the component below stores it as one too. The
    // material therefore lives on in the library, not in the scene, and has to be cleared there
    // between rounds.
    const std::weak_ptr<backend::Material> paint = workspace_library.create_material("default", "Paint");
    backend::material::set_shineness(paint.lock()->properties, v);
    backend::material::set_diffuse(paint.lock()->properties, {v, v, v, v});
    auto materials = std::make_shared<engine::MaterialComponent>();
    materials->materials() = {paint};
    add("Painted", {materials});
  }

  WorkspaceResult load(const fs::path& folder, std::vector<std::string>& reports) {
    // Each report arrives as a view, so its text is copied into a string that can be read after
    // the load.
    return manager->load(folder.string(), [&](std::string_view text) { reports.emplace_back(text); });
  }
  std::shared_ptr<engine::IGameObject> object(const std::string& name) const { return scene->find_obj(name); }

  fs::path root;
  backend::MaterialLibrary workspace_library;
  std::unique_ptr<engine::Scene> scene;
  std::unique_ptr<MediaAssets> media;
  Workspace manager;
};

TEST_F(ExtremeNumbers, EveryNumberAtItsLimitSavesAShowThatLoadsAndSavesAlike) {
  const float inf = std::numeric_limits<float>::infinity();
  const float extremes[] = {inf,       -inf,       std::numeric_limits<float>::quiet_NaN(),
                            float_max, -float_max, std::numeric_limits<float>::denorm_min()};
  const char* tables[] = {"master.json", "components.json", "action_tasks.json", "materials.json"};
  for (const float v : extremes) {
    SCOPED_TRACE(v);
    // The loop runs over a copy of the root list, because remove_obj changes the scene's own list.
    for (const auto& object : std::vector(std::as_const(*scene).root_objects())) {
      scene->remove_obj(object);
    }
    workspace_library.clear();
    build(v);
    const fs::path first = root / "first", second = root / "second";
    const WorkspaceResult saved = manager->save(first.string());
    ASSERT_TRUE(saved.ok) << saved.message;

    std::vector<std::string> reports;
    const WorkspaceResult loaded = load(first, reports);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    // The streamed part of the macro runs only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(reports.empty()) << reports.front();
    const double e = expected(v);
    const auto light = object("Lamp")->get_component<engine::LightComponent>();
    EXPECT_EQ(light->get_intensity(), e);
    EXPECT_EQ(light->get_direction().z, e);
    EXPECT_EQ(object("Moved")->get_component<engine::TranslationComponent>()->scale.y, e);
    EXPECT_EQ(object("Eye")->get_component<engine::CameraComponent>()->get_near_plane(), e);
    EXPECT_EQ(object("Screen")->get_component<engine::ScreenComponent>()->get_size()[1], e);
    const auto action = object("Director")->get_component<engine::ActionComponent>();
    EXPECT_EQ(action->get_play_speed(), e);
    ASSERT_EQ(action->get_tasks().size(), 2u);
    // The second task is the animation, added with v as both start and length.
    EXPECT_EQ(action->get_tasks()[1].length, e);
    const auto paint = object("Painted")->get_component<engine::MaterialComponent>()->materials().at(0).lock();
    ASSERT_TRUE(paint);
    // The cast loses nothing, since `e` came from a float or from a limit of one.
    EXPECT_EQ(backend::material::get_shineness(paint->properties), static_cast<float>(e));

    // What was read saves to the same files.
    ASSERT_TRUE(manager->save(second.string()).ok);
    for (const char* table : tables) {
      EXPECT_EQ(read_text(second / table), read_text(first / table)) << table;
    }
  }
}

// A number a float cannot hold, in any number field of a component or a task, is read as the nearest float and
// named; the next save writes it as that and loads without a word.
TEST_F(ExtremeNumbers, NumberPastFloatRangeLoadsAsTheNearestFloatAndSaysWhere) {
  build(0.5f);
  const fs::path saved = root / "saved";
  ASSERT_TRUE(manager->save(saved.string()).ok);
  const fs::path crafted = root / "crafted", resaved = root / "resaved";
  int cases = 0;
  for (const char* table : {"components.json", "action_tasks.json"}) {
    const json document = json::parse(read_text(saved / table));
    json places = document;
    // The walk goes over a copy and uses just the pointer. Each visit changes one number in a
    // fresh copy of `document`, so a report can be traced to a single place. An ASSERT that fails
    // in here leaves this visit, and the walk goes on with the next number.
    each_float(places, "", [&](json&, const std::string& pointer) {
      // The sign alternates through both tables: the first place gets 1e300, the second -1e300, so
      // both ends of the range are tried.
      const double number = (cases++ % 2 == 0 ? 1e300 : -1e300);
      SCOPED_TRACE(std::string(table) + pointer);
      // The folder is rebuilt from the good save each time, so a table changed in an earlier visit
      // cannot affect this one.
      fs::remove_all(crafted);
      fs::copy(saved, crafted, fs::copy_options::recursive);
      json changed = document;
      changed.at(json::json_pointer(pointer)) = number;
      std::ofstream(crafted / table, std::ios::trunc) << changed.dump(4);

      std::vector<std::string> reports;
      const WorkspaceResult loaded = load(crafted, reports);
      // Only a failure inside a task's data may end here, and it must name its cause and its
      // table. Any other failed load falls through to the ASSERT below.
      if (!loaded.ok && pointer.find("/data/") != std::string::npos && std::string(table) == "action_tasks.json") {
        // A key point's progress that far out asks for more table samples than an animation may have.
        EXPECT_NE(loaded.message.find("table samples"), std::string::npos) << loaded.message;
        EXPECT_NE(loaded.message.find(table), std::string::npos) << loaded.message;
        return;
      }
      ASSERT_TRUE(loaded.ok) << loaded.message;
      ASSERT_EQ(reports.size(), 1u);
      const std::string& report = reports.front();
      EXPECT_NE(report.find(table), std::string::npos) << report;
      EXPECT_NE(report.find("beyond float range"), std::string::npos) << report;
      // The place inside the entry: the pointer's tail after the entry's own "/data" or its position.
      const std::string tail = pointer.substr(pointer.find('/', std::string("/Components/").size()));
      EXPECT_NE(report.find(tail), std::string::npos) << report;

      ASSERT_TRUE(manager->save(resaved.string()).ok);
      std::vector<std::string> again;
      const WorkspaceResult reloaded = load(resaved, again);
      ASSERT_TRUE(reloaded.ok) << reloaded.message;
      EXPECT_TRUE(again.empty()) << again.front();
      // Written as a float can hold it (the engine may have made it still smaller, or derived it anew).
      const json written = json::parse(read_text(resaved / table));
      // The same pointer must still lead to the number in the resaved table, so its layout may not
      // shift. The value is read as a double, because reading it as a float could hide one that is
      // out of range.
      EXPECT_LE(std::abs(written.at(json::json_pointer(pointer)).get<double>()), float_max);
    });
  }
  // Guards against a walk that finds few or no numbers, in which case the checks above would pass
  // without testing much.
  EXPECT_GT(cases, 40);
}

} // namespace
