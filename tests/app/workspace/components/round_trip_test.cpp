// A scene with every kind of component saved through the real writers
// (scene, component, task, material tables and the block dump) and read back
// into fresh stores, compared object by object.

#include <gtest/gtest.h>

#include "base/json_read.h"
#include "app/workspace/components/task_serializers.h"
#include "app/workspace/formats/block_dump.h"
#include "app/workspace/formats/scene_document.h"
#include "backend/graph/material_properties.h"
#include "components_fixture.h"
#include "engine/action_seq_component.h"
#include "engine/graphics_component.h"
#include "engine/surface_component.h"
#include "log_sink.h"

namespace {

using namespace components_test;

// The workspace documents as the files hold them.
struct Saved {
  // Each string but the last is a JSON text; `bin_data` holds the bytes of the block dump. Players
  // and their sources are not part of it, so the reading side has to register them itself.
  std::string master, components, tasks, materials, bin_data;
};

Saved save(engine::Scene& scene, Stores& s) {
  Saved out;
  // Save order: the scene fixes every component's position, the component
  // table adds the assets and task references, then the tasks, the materials
  // (which add textures and samplers) and the block dump.
  out.master = SceneSerializer(scene, s.components).serialize().dump(4);
  out.components = s.components.serialize().dump(4);
  out.tasks = s.tasks->serialize().dump(4);
  out.materials = s.dev.materials.serialize().dump(4);
  stream::OutputStream bin;
  write_block_dump(s.dev, bin);
  out.bin_data = bin.str();
  return out;
}

// Reads in the order of dependence. The block dump and the materials fill the device stores before
// the components that use them, the tasks follow because they name components by position, and the
// scene comes last to hand the finished components to its objects. The stores must already know
// the players.
void load(const Saved& saved, engine::Scene& scene, Stores& s) {
  stream::InputStream bin(saved.bin_data);
  read_block_dump(s.dev, bin);
  s.dev.materials.deserialize(utils::parse_json(saved.materials));
  s.components.deserialize(utils::parse_json(saved.components));
  const nlohmann::json tasks = utils::parse_json(saved.tasks);
  // A task document that is null is skipped, and the task store stays as it was.
  if (!tasks.is_null()) {
    s.tasks->deserialize(tasks);
  }
  SceneDeserializer(scene, s.components).deserialize(utils::parse_json(saved.master));
}

// One right triangle in the plane z = 0 with normals along z. With `tangents` unset both tangent
// lists stay empty, which gives the test a second vertex layout to carry through the dump.
MeshData triangle(const std::string& name, bool tangents) {
  MeshData data;
  data.name = name;
  data.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  data.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  data.tex_coords = {{0, 0}, {1, 0}, {0, 1}};
  if (tangents) {
    data.tangents = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    data.bitangents = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  }
  data.indices = {{0, 1, 2}};
  return data;
}

std::shared_ptr<engine::IGameObject> find(const engine::Scene& scene, const std::string& name) {
  // A depth-first search with its own stack, which starts as a copy of the root list. It returns
  // the first match it meets, so names should be unique in a test scene; null means that no object
  // has the name.
  std::vector<std::shared_ptr<engine::IGameObject>> pending = scene.root_objects();
  while (!pending.empty()) {
    auto object = pending.back();
    pending.pop_back();
    if (object->name() == name) {
      return object;
    }
    for (const auto& child : object->children()) {
      pending.push_back(child);
    }
  }
  return nullptr;
}

engine::KeyFrameTrack::Segment segment(float x0, float x1, float y0, float y1) {
  // The two inner points sit at a third and two thirds of the x range and keep the height of the
  // nearer end. segment(0, 1, 0, 3.14) gives (0, 0), (1/3, 0), (2/3, 3.14) and (1, 3.14).
  return {glm::vec2{x0, y0}, glm::vec2{x0 + (x1 - x0) / 3, y0}, glm::vec2{x1 - (x1 - x0) / 3, y1}, glm::vec2{x1, y1}};
}

// One row for each light, used twice: to set up the scene before the save and to check the light
// that was read.
struct LightCase {
  const char* name;
  std::int32_t type;
  float cutoff, outer;
  bool shadow;
};

TEST_F(ComponentsGpu, EveryComponentKindSurvivesSaveAndLoad) {
  engine::Scene scene(nullptr);
  // Adds an object with its components to the scene, as a root object unless a parent is given.
  // The components are moved out of the list.
  auto add = [&](const std::string& name, std::vector<std::shared_ptr<engine::IComponent>> components,
                 const std::shared_ptr<engine::IGameObject>& parent = nullptr) {
    auto object = scene.create_obj_named(name);
    for (auto& c : components) {
      object->add_component(std::move(c));
    }
    scene.add_obj(object, parent);
    return object;
  };

  // Transform, graphics, two meshes (with and without tangents, one shared), two materials.
  auto with_tangents = create_mesh(*ctx, triangle("Tangents", true));
  auto without = create_mesh(*ctx, triangle("Plain", false));
  auto transform = std::make_shared<engine::TranslationComponent>();
  // Values such as 0.1 have no exact binary form, so the exact comparisons after the load also
  // show that the saved digits restore the same float.
  transform->translate = {2.0f, 0.1f, -5.0f};
  transform->rotate = {0.3f, 1.7f, -0.25f};
  transform->scale = {1.0f, 2.5f, 0.75f};
  auto meshes = std::make_shared<engine::MeshComponent>();
  *meshes->meshes() = {with_tangents, without, with_tangents};
  auto wood = library.create_material("default", "Wood");
  auto stone = library.create_material("default", "Stone");
  // Only "Wood" gets a colour and a texture; "Stone" keeps what create_material gave it, so a
  // material without changes is saved as well.
  backend::material::set_diffuse(wood.lock()->properties, {0.5f, 0.25f, 1, 1});
  auto diffuse = texture("Grain");
  backend::material::set_diffuse_texture(wood.lock()->properties, diffuse);
  auto materials = std::make_shared<engine::MaterialComponent>();
  materials->materials() = {wood, stone};
  auto box = add("Box", {transform, std::make_shared<engine::GraphicsComponent>(), meshes, materials});

  // The three kinds of light, as children of one group.
  const std::vector<LightCase> lights = {
      {"Sun", 0, 0.0f, 0.0f, true}, {"Spot", 1, 12.5f, 17.5f, false}, {"Bulb", 2, 0.0f, 0.0f, false}};
  auto lamps = add("Lamps", {});
  for (const LightCase& c : lights) {
    auto light = std::make_shared<engine::LightComponent>();
    light->set_type(c.type);
    light->set_intensity(0.8f);
    light->set_cutoff(c.cutoff);
    light->set_outer_cutoff(c.outer);
    light->set_constant_factor(1.0f);
    light->set_linear_factor(0.09f);
    light->set_quadratic_factor(0.032f);
    light->set_color({1.0f, 0.9f, 0.1f});
    light->set_direction({0.0f, -1.0f, 0.5f});
    // The bulb is the one light that is off and the sun the one with a shadow, so both flags are
    // saved as true and as false.
    light->set_light_on(c.type != 2);
    light->set_shadow_enabled(c.shadow);
    add(c.name, {light}, lamps);
  }

  auto camera = std::make_shared<engine::CameraComponent>(1280, 720);
  camera->set_near_plane(0.5f);
  camera->set_far_plane(500.0f);
  camera->set_fovy(60.0f);
  camera->set_up_vector({0.0f, 0.0f, 1.0f});
  camera->set_front_vector({1.0f, 0.0f, 0.0f});
  camera->set_bg_color({0.1f, 0.2f, 0.3f, 0.4f});
  camera->set_capture_enabled(false);
  add("Camera", {camera});

  // A screen showing the material's texture, so the texture is stored once.
  auto screen = std::make_shared<engine::ScreenComponent>(1920.0f, 1080.0f);
  screen->set_type(7);
  screen->get_screen().set_texture(diffuse, {});
  screen->get_screen().set_visibility(true);
  auto surface = std::make_shared<SurfaceComponent>();
  add("Screen", {screen, surface});

  auto player = std::make_shared<CountingPlayer>();
  // The player is registered before the save, so the stores already know it when the video
  // component that plays it is written.
  stores->add_player("Clip", player, true);
  auto video = std::make_shared<engine::VideoPlayerComponent>(player);
  auto frame = texture("Frame");
  video->get_video_player()->set_texture(frame);
  video->get_video_player()->set_texture_update(true);
  add("Video", {video});

  auto sky = texture("Sky", true);
  add("Sky", {std::make_shared<engine::SkyboxComponent>(sky)});

  // Actions: a turn of the box and an animation; a sequence of both actions.
  auto turn = std::make_shared<TranslationTask>(transform);
  turn->set_name("Turn");
  auto animation = std::make_shared<engine::AnimationTask>();
  animation->set_name("Wobble");
  // The two segments meet at (0.5, 1), which makes a track that rises and falls back. Track 4 has
  // a single segment, and track 8 has a changed `lut_size` but no segments, so the two properties
  // are tested apart.
  animation->tracks[0].segments = {segment(0, 0.5f, 0, 1), segment(0.5f, 1, 1, 0)};
  animation->tracks[4].segments = {segment(0, 1, 0, 3.14f)};
  animation->tracks[8].lut_size = 40;
  auto spin = std::make_shared<engine::ActionComponent>();
  spin->set_name("Spin");
  spin->set_duration(4000.0);
  spin->set_play_speed(2.5);
  // The same task object goes to both actions with different times: here from 0 for 2500, in
  // `again` from 500 for 1000. The times therefore belong to the reference, not to the task.
  spin->add_task(turn, 0.0, 2500.0);
  spin->add_task(animation, 1000.0, 3000.0);
  auto again = std::make_shared<engine::ActionComponent>();
  again->set_name("Again");
  again->add_task(turn, 500.0, 1000.0);
  auto sequence = std::make_shared<engine::ActionSeqComponent>();
  sequence->set_name("Show");
  sequence->add_action(spin, 0.0, 4000.0);
  sequence->add_action(again, 4000.0, 1500.0);
  // The sequence is added ahead of `spin`, and `again` sits on an object added later still. The
  // component store has to put both actions before the sequence by itself, which the position
  // check below relies on.
  add("Director", {sequence, spin}, box);
  add("Helper", {again});

  const Saved saved = save(scene, *stores);
  workspace_test::save_seed("components.json", saved.components);
  workspace_test::save_seed("action_tasks.json", saved.tasks);
  nlohmann::json both = nlohmann::json::parse(saved.components);
  // Puts the "Tasks" array beside "Components", so that one document holds both tables.
  both["Tasks"] = nlohmann::json::parse(saved.tasks)["Tasks"];
  workspace_test::save_seed("components_and_tasks.json", both.dump(4));

  const nlohmann::json table = nlohmann::json::parse(saved.components);
  const auto& entries = table.at("Components");
  // The texture shared by the material and the screen is stored once; the
  // video's texture is kept without its pixels.
  EXPECT_EQ(stores->dev.textures.size(), 3u);
  const std::uint32_t frame_at = *stores->dev.textures.find(frame);
  EXPECT_FALSE(stores->dev.textures.store_image(frame_at));
  EXPECT_EQ(stores->dev.meshes.size(), 2u);
  // A sequence's actions come before it.
  const auto position_of = [&](const std::shared_ptr<engine::IComponent>& c) {
    // typeid of the dereferenced pointer gives the actual component type, not the interface, and
    // the store looks a component up by that type together with its pointer. The component must
    // have been saved before, or there is no position to dereference.
    return *stores->components.index_of({typeid(*c), c});
  };
  for (const auto& element : entries.at(position_of(sequence)).at("data").at("actions")) {
    EXPECT_LT(element.at("index").get<std::uint32_t>(), position_of(sequence));
  }
  // One task played by two actions is written once, with two references.
  const nlohmann::json tasks = nlohmann::json::parse(saved.tasks);
  ASSERT_EQ(tasks.at("Tasks").size(), 2u);
  EXPECT_EQ(tasks["Tasks"][0]["name"], "Turn");
  EXPECT_EQ(tasks["Tasks"][0]["Refs"].size(), 2u);
  // The task names its component by position in the component table, which is why load() reads
  // that table first.
  EXPECT_EQ(tasks["Tasks"][0]["data"]["Translation"], position_of(transform));

  // Read into fresh stores and a fresh scene.
  backend::MaterialManager read_library;
  Stores read(*device, read_library);
  auto read_player = std::make_shared<CountingPlayer>();
  // The saved documents contain no player, so one has to be registered under the same name,
  // "Clip", before the load.
  read.add_player("Clip", read_player, true);
  engine::Scene read_scene(nullptr);
  load(saved, read_scene, read);

  auto read_box = find(read_scene, "Box");
  ASSERT_TRUE(read_box);
  auto t = read_box->get_component<engine::TranslationComponent>();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->translate, transform->translate);
  EXPECT_EQ(t->rotate, transform->rotate);
  EXPECT_EQ(t->scale, transform->scale);
  EXPECT_TRUE(read_box->get_component<engine::GraphicsComponent>());
  auto m = read_box->get_component<engine::MeshComponent>();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->meshes()->size(), 3u);
  // Equal pointers show that the shared mesh was read once and not duplicated for each entry.
  EXPECT_EQ((*m->meshes())[0], (*m->meshes())[2]);
  const MeshData tangent_mesh = download_mesh(*ctx, *(*m->meshes())[0]);
  EXPECT_EQ(tangent_mesh.name, "Tangents");
  EXPECT_EQ(tangent_mesh.tangents, triangle("", true).tangents);
  EXPECT_EQ(download_mesh(*ctx, *(*m->meshes())[1]).name, "Plain");
  auto mats = read_box->get_component<engine::MaterialComponent>();
  ASSERT_TRUE(mats);
  ASSERT_EQ(mats->materials().size(), 2u);
  // The component holds weak pointers, so the lock succeeds only if the material is kept alive
  // elsewhere.
  auto read_wood = mats->materials()[0].lock();
  ASSERT_TRUE(read_wood);
  EXPECT_EQ(read_wood->get_name(), "Wood");
  EXPECT_EQ(backend::material::get_diffuse(read_wood->properties), (backend::material::Color{0.5f, 0.25f, 1, 1}));
  EXPECT_EQ(mats->materials()[1].lock()->get_name(), "Stone");

  for (const LightCase& c : lights) {
    auto object = find(read_scene, c.name);
    ASSERT_TRUE(object) << c.name;
    // Asking for the parent by name shows that the hierarchy came back too, not just a flat list
    // of objects.
    EXPECT_EQ(object->parent().lock()->name(), "Lamps");
    auto light = object->get_component<engine::LightComponent>();
    ASSERT_TRUE(light) << c.name;
    EXPECT_EQ(light->get_type(), c.type);
    EXPECT_EQ(light->get_intensity(), 0.8f);
    EXPECT_EQ(light->get_cutoff(), c.cutoff);
    EXPECT_EQ(light->get_outer_cutoff(), c.outer);
    EXPECT_EQ(light->get_linear_factor(), 0.09f);
    EXPECT_EQ(light->get_quadratic_factor(), 0.032f);
    EXPECT_EQ(light->get_color(), glm::vec3(1.0f, 0.9f, 0.1f));
    EXPECT_EQ(light->get_direction(), glm::vec3(0.0f, -1.0f, 0.5f));
    EXPECT_EQ(light->is_light_on(), c.type != 2);
    EXPECT_EQ(light->is_shadow_enabled(), c.shadow);
  }

  auto cam = find(read_scene, "Camera")->get_component<engine::CameraComponent>();
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->get_dimension(), (std::array<std::uint32_t, 2>{1280, 720}));
  EXPECT_EQ(cam->get_near_plane(), 0.5f);
  EXPECT_EQ(cam->get_far_plane(), 500.0f);
  EXPECT_EQ(cam->get_fovy(), 60.0f);
  EXPECT_EQ(cam->get_up_vector(), glm::vec3(0, 0, 1));
  EXPECT_EQ(cam->get_front_vector(), glm::vec3(1, 0, 0));
  EXPECT_EQ(cam->get_bg_color(), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_FALSE(cam->is_capture_enabled());

  auto read_screen_object = find(read_scene, "Screen");
  auto scr = read_screen_object->get_component<engine::ScreenComponent>();
  ASSERT_TRUE(scr);
  EXPECT_EQ(scr->get_size(), (std::array<float, 2>{1920.0f, 1080.0f}));
  // The screen was given type 7 before the save, but the type expected after the load is 1.
  EXPECT_EQ(scr->get_type(), 1);
  EXPECT_TRUE(scr->get_screen().get_visibility());
  ASSERT_TRUE(scr->get_texture());
  // The screen and the material must share one texture object again, not two equal copies.
  EXPECT_EQ(scr->get_texture(), *backend::material::get_diffuse_texture(read_wood->properties));
  EXPECT_TRUE(read_screen_object->get_component<SurfaceComponent>());

  auto vid = find(read_scene, "Video")->get_component<engine::VideoPlayerComponent>();
  ASSERT_TRUE(vid);
  EXPECT_EQ(vid->get_media_player(), read_player);
  // The count starts at zero when the player is made, so it covers both its registration and the
  // load: together they start it exactly once.
  EXPECT_EQ(read_player->plays, 1);
  ASSERT_TRUE(vid->get_video_player()->get_texture());
  EXPECT_EQ(vid->get_video_player()->get_texture()->name, "Frame");
  EXPECT_TRUE(vid->get_video_player()->get_texture_update());

  auto read_sky = find(read_scene, "Sky")->get_component<engine::SkyboxComponent>();
  ASSERT_TRUE(read_sky);
  EXPECT_EQ(read_sky->get_texture()->texture->target, backend::texture::target_type::cube_map);

  auto director = find(read_scene, "Director");
  ASSERT_TRUE(director);
  EXPECT_EQ(director->parent().lock(), read_box);
  auto read_spin = director->get_component<engine::ActionComponent>();
  auto read_again = find(read_scene, "Helper")->get_component<engine::ActionComponent>();
  ASSERT_TRUE(read_spin && read_again);
  EXPECT_EQ(read_spin->get_name(), "Spin");
  EXPECT_EQ(read_spin->get_duration(), 4000.0);
  EXPECT_EQ(read_spin->get_play_speed(), 2.5);
  auto read_seq = director->get_component<engine::ActionSeqComponent>();
  ASSERT_TRUE(read_seq);
  EXPECT_EQ(read_seq->get_name(), "Show");
  ASSERT_EQ(read_seq->get_actions().size(), 2u);
  // The sequence must point to the very components that sit on "Director" and "Helper", not to
  // copies of them.
  EXPECT_EQ(read_seq->get_actions()[0].item, read_spin);
  EXPECT_EQ(read_seq->get_actions()[1].item, read_again);
  EXPECT_EQ(read_seq->get_actions()[1].start, 4000.0);
  // The last action starts at 4000 and lasts 1500, so the sequence ends at 5500.
  EXPECT_EQ(read_seq->get_duration(), 5500.0);

  // The tasks are back on their actions; the turn is one object on both and
  // turns the read box.
  const auto spin_tasks = read_spin->get_tasks();
  ASSERT_EQ(spin_tasks.size(), 2u);
  auto read_turn = std::dynamic_pointer_cast<TranslationTask>(spin_tasks[0].item);
  ASSERT_TRUE(read_turn);
  EXPECT_EQ(read_turn->name(), "Turn");
  EXPECT_EQ(spin_tasks[0].length, 2500.0);
  // The task has to turn the component of the box that was read; one bound to the old transform
  // would fail here.
  EXPECT_EQ(read_turn->component(), t);
  ASSERT_EQ(read_again->get_tasks().size(), 1u);
  EXPECT_EQ(read_again->get_tasks()[0].item, read_turn);
  auto read_animation = std::dynamic_pointer_cast<engine::AnimationTask>(spin_tasks[1].item);
  ASSERT_TRUE(read_animation);
  EXPECT_EQ(spin_tasks[1].start, 1000.0);
  // All nine tracks are compared, the empty ones too, so a track cannot pick up segments from
  // another.
  for (std::size_t c = 0; c < 9; ++c) {
    EXPECT_EQ(read_animation->tracks[c].segments, animation->tracks[c].segments) << c;
    EXPECT_EQ(read_animation->tracks[c].lut_size, animation->tracks[c].lut_size) << c;
  }
  // The test never filled `lut` or set a size for this track, so its 100 entries show that a track
  // with segments has its table after a load.
  EXPECT_EQ(read_animation->tracks[0].lut.size(), 100u);

  // What was read saves to the same documents.
  const Saved resaved = save(read_scene, read);
  EXPECT_EQ(resaved.master, saved.master);
  EXPECT_EQ(resaved.components, saved.components);
  EXPECT_EQ(resaved.tasks, saved.tasks);
  EXPECT_EQ(resaved.materials, saved.materials);
}

} // namespace
