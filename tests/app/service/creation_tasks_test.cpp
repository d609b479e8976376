// The creation tasks against the real back end: primitives and lights at the root, the creation pop-ups, and
// media players put on objects.

#include <cstdlib>

#include "../media_assets/test_creators.h"
#include "app/media_assets/creators/file_source_creator.h"
#include "backend/graph/material_properties.h"
#include "engine/material_component.h"
#include "engine/video_player_component.h"
#include "service_fixture.h"

namespace service_test {
namespace {

using Creation = ServiceTest;

// The cases run against one growing scene, so the root list is read again before each call and the
// new list is compared with that. A slot that adds must append exactly one object; one that does
// not must leave the list equal.
TEST_F(Creation, EachSlotAddsOneObjectAtTheRootAndLogsItsName) {
  struct Case {
    void (ui::ICreation::*slot)();
    // Null for a slot that adds nothing. A case with adds set needs text here, because the log
    // check joins it into a std::string.
    const char* message; // before the name
    bool adds;
  };
  const Case cases[] = {
      {&ui::ICreation::add_cube, "Cube ", true},
      {&ui::ICreation::add_sphere, "Sphere ", true},
      {&ui::ICreation::add_cone, "Cone ", true},
      {&ui::ICreation::add_plane, "Plane ", true},
      {&ui::ICreation::add_direction_light, "Dir Light ", true},
      {&ui::ICreation::add_spot_light, "Spot Light ", true},
      {&ui::ICreation::add_game_object, "Game Obj ", true},
      {&ui::ICreation::add_point_light, nullptr, false},
      {&ui::ICreation::add_camera, nullptr, false},
      {&ui::ICreation::add_screen, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "does nothing");
    const auto before = root_names();
    (tasks().creation().*c.slot)();
    const auto after = root_names();
    if (!c.adds) {
      EXPECT_EQ(after, before);
      continue;
    }
    // Guards the two lines below: with the count proven, after.end() - 1 and after.back() are
    // valid and mean the new object.
    ASSERT_EQ(after.size(), before.size() + 1);
    // Everything but the last name must match the old list, so the new object goes to the end and
    // no earlier one is renamed or moved.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.end() - 1), before);
    // The name comes from the scene, not from the table. For add_game_object the last root is
    // "GameObj", so the line looked for is "info Game Obj GameObj Add".
    EXPECT_TRUE(log.contains(std::string("info ") + c.message + after.back() + " Add")) << log.text();
  }
  // Holds because the cases after add_game_object add nothing. A case that adds, placed behind it,
  // would change the last name.
  EXPECT_EQ(root_names().back(), "GameObj");
}

TEST_F(Creation, PopUpsGoOnTheBaseQueueWhileItLives) {
  tasks().creation().open_skybox_popup();
  tasks().creation().open_import_3d_popup();
  EXPECT_TRUE(log.contains("debug Import 3D Object Implmentation Pending"));
  ASSERT_EQ(base->popups.size(), 2u);
  // The skybox pop-up was asked for first, so it stays at the front with the import one behind it.
  EXPECT_EQ(base->popups.front_title(), "SkyBox Create");

  // A widget set without the pop-up, then a base that is gone: nothing is queued.
  base->makers.skybox = nullptr;
  tasks().creation().open_skybox_popup();
  EXPECT_EQ(base->popups.size(), 2u);
  // With the base released there is no queue left to look at. The two calls below pass by
  // returning without a crash.
  base.reset();
  tasks().creation().open_import_3d_popup();
  tasks().settings().open_configurations();
}

// Gives each test a real video source, made from a clip that ffmpeg writes during set-up, and the
// scene's cube to put players on. The ffmpeg program must therefore be on the path.
class Players : public ServiceTest {
protected:
  void SetUp() override {
    ServiceTest::SetUp();
    const fs::path clip = temp_dir() / "clip.mkv";
    // Two seconds of plain red, 64 by 32, at 25 frames a second make 50 pictures. -nostdin keeps
    // ffmpeg from waiting for the terminal and -y lets it overwrite an earlier clip.
    const std::string command =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=red:size=64x32:rate=25:duration=2 "
        "-c:v ffv1 " +
        clip.string();
    // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, where
    // resetting the empty pointers does no harm.
    ASSERT_EQ(std::system(command.c_str()), 0);
    FileSourceCreator creator;
    auto made = creator.create("File Media Source\n" + clip.string(), "clip", {});
    ASSERT_TRUE(made.ok) << made.error;
    app->get_media_assets().sources().add(creator.get_name(), made.value);
    video = made.value.source;
    // The position depends on the start scene's order. The name check below makes a changed order
    // fail here instead of in a test that works on the wrong object.
    cube = scene().root_objects()[3];
    ASSERT_EQ(cube->name(), "Cube");
  }
  // Lets go of the fixture's own references first, so they do not keep the object and the source
  // alive while the base fixture shuts down.
  void TearDown() override {
    cube.reset();
    video.reset();
    ServiceTest::TearDown();
  }
  assets::IPlayerStore& store() { return app->get_assets_manager().get_player_store(); }

  std::shared_ptr<media::IMediaSource> video;
  std::shared_ptr<engine::IGameObject> cube;
};

TEST_F(Players, AVideoShowsOnTheFirstMaterialAndReplacesThePlayerBefore) {
  auto component = tasks().creation().add_player_to_object(cube, video, false);
  ASSERT_TRUE(component);
  EXPECT_EQ(component, cube->get_component<engine::VideoPlayerComponent>());
  auto first = component->get_media_player();
  ASSERT_TRUE(first);
  EXPECT_TRUE(log.contains("info Video Player Add on Obj Cube"));
  // No earlier player: the component's play state is "play".
  EXPECT_EQ(component->get_state(), 0);
  auto texture = component->get_video_player()->get_texture();
  ASSERT_TRUE(texture);
  EXPECT_TRUE(component->get_video_player()->get_texture_update());
  // The component hands out weak references to its materials, so one has to be locked, and
  // checked, before its properties are read.
  const auto material = cube->get_component<engine::MaterialComponent>()->materials().front().lock();
  ASSERT_TRUE(material);
  // The three getters have the same signature, which lets a braced list of function pointers drive
  // the loop. Ambient, diffuse and specular must each hold the player's texture itself, not a
  // copy.
  for (const auto& read : {backend::material::get_ambient_texture, backend::material::get_diffuse_texture,
                           backend::material::get_specular_texture}) {
    EXPECT_EQ(read(material->properties), texture);
  }
  const auto textures = app->get_assets_manager().get_texture_store().list_textures();
  EXPECT_NE(std::find(textures.begin(), textures.end(), texture), textures.end());
  ASSERT_EQ(store().list_players().size(), 1u);

  // Paused, then given the source again: a new player in the old one's place, still paused, same texture.
  component->set_state(1);
  auto again = tasks().creation().add_player_to_object(cube, video, false);
  EXPECT_EQ(again, component);
  // The test still holds the first player through `first`, so its address cannot be reused and a
  // different pointer really means a new player.
  EXPECT_NE(component->get_media_player(), first);
  EXPECT_EQ(component->get_state(), 1);
  // The texture outlives the swap of players, so the material slots filled by the first call still
  // point at the right picture.
  EXPECT_EQ(component->get_video_player()->get_texture(), texture);
  const auto players = store().list_players();
  ASSERT_EQ(players.size(), 1u) << "the old player left the store";
  EXPECT_EQ(players.front().handle, component->get_media_player());
}

// The primitives share one material: the clip goes on a copy of it that only the plane wears, kept by the workspace.
TEST_F(Players, AVideoOnAnObjectOfASharedMaterialShowsOnThatObjectOnly) {
  BoxesUi boxes;
  // The return type has to be spelled out: without it the lambda would deduce a value instead of a
  // reference to `boxes`.
  app->set_ui_service([&]() -> ui::IService& { return boxes; });
  tasks().creation().add_sphere();
  tasks().creation().add_plane();
  const auto sphere = scene().find_obj("Sphere");
  const auto plane = scene().find_obj("Plane");
  const auto first_material = [](const std::shared_ptr<engine::IGameObject>& object) {
    return std::as_const(*object->get_component<engine::MaterialComponent>()).materials().front().lock();
  };
  // The sharing is this test's precondition. If the primitives had separate materials from the
  // start, the checks on the cube and the sphere further down would prove nothing.
  const auto shared = first_material(plane);
  ASSERT_EQ(first_material(cube), shared);
  ASSERT_EQ(first_material(sphere), shared);

  auto component = tasks().creation().add_player_to_object(plane, video, false);
  ASSERT_TRUE(component);
  const auto texture = component->get_video_player()->get_texture();
  const auto own = first_material(plane);
  ASSERT_TRUE(own && texture);
  EXPECT_NE(own, shared);
  // A name of its own lets the copy be told from the shared material after the reload, where it is
  // looked for by name.
  EXPECT_NE(own->name, shared->name);
  EXPECT_EQ(own->type, shared->type);
  // Type and diffuse colour carry over to the copy, so the textures are what sets the plane apart.
  EXPECT_EQ(backend::material::get_diffuse(own->properties), backend::material::get_diffuse(shared->properties));
  for (const auto& read : {backend::material::get_ambient_texture, backend::material::get_diffuse_texture,
                           backend::material::get_specular_texture}) {
    EXPECT_EQ(read(own->properties), texture);
    EXPECT_FALSE(read(shared->properties)) << "the cube and the sphere keep their own look";
  }
  EXPECT_EQ(first_material(cube), shared);
  EXPECT_EQ(first_material(sphere), shared);
  // A second clip on the plane: its material is its own already.
  tasks().creation().add_player_to_object(plane, video, false);
  // The same pointer as before: a second copy here would leave one more material behind with every
  // clip put on the plane.
  EXPECT_EQ(first_material(plane), own);

  // Saved and loaded: the plane wears the copy with the clip's texture, the others the shared one without.
  const fs::path show = temp_dir() / "show";
  app->save_worskpace(show.string());
  app->load_workspace_(show.string());
  // The streamed front() is evaluated when the expectation fails, that is, when there is a
  // message, so an empty list is not read.
  EXPECT_TRUE(boxes.messages.empty()) << boxes.messages.front();
  // Looks the object up in the current scene at each call. The cube, sphere and plane pointers
  // taken before the load are not used past this point.
  const auto loaded = [&](const std::string& name) { return first_material(scene().find_obj(name)); };
  ASSERT_TRUE(loaded("Plane") && loaded("Cube") && loaded("Sphere"));
  EXPECT_EQ(loaded("Plane")->name, own->name);
  // Sharing must survive the round trip: the cube and the sphere get one material object again,
  // not two equal ones.
  EXPECT_EQ(loaded("Cube"), loaded("Sphere"));
  EXPECT_NE(loaded("Cube"), loaded("Plane"));
  const auto shown = scene().find_obj("Plane")->get_component<engine::VideoPlayerComponent>();
  ASSERT_TRUE(shown && shown->get_video_player()->get_texture());
  // Compares the texture objects themselves, so the material must be tied to the player created by
  // the load and not to some other texture.
  EXPECT_EQ(backend::material::get_diffuse_texture(loaded("Plane")->properties),
            shown->get_video_player()->get_texture());
  EXPECT_FALSE(backend::material::get_diffuse_texture(loaded("Cube")->properties));
}

TEST_F(Players, SoundOnlyTouchesNoMaterial) {
  const auto material = cube->get_component<engine::MaterialComponent>()->materials().front().lock();
  ASSERT_TRUE(material);
  // Read before the player is added, so the last check compares against whatever the cube wore,
  // even if that was no texture.
  const auto before = backend::material::get_diffuse_texture(material->properties);
  auto component = tasks().creation().add_player_to_object(cube, std::make_shared<test::QuietSource>(1), false);
  ASSERT_TRUE(component);
  EXPECT_TRUE(log.contains("info Audio Player Add"));
  EXPECT_FALSE(log.contains("Video Player Add on Obj"));
  // A source with sound alone still gets a video player object in the component; it just has no
  // texture.
  EXPECT_FALSE(component->get_video_player()->get_texture());
  EXPECT_EQ(backend::material::get_diffuse_texture(material->properties), before);
}

} // namespace
} // namespace service_test
