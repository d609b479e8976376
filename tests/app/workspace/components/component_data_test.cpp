// Each serializer's data: exact layouts, crafted files that must fail with a
// clear error, and crafted files that must read.

#include <gtest/gtest.h>

#include "app/workspace/components/action_serializers.h"
#include "app/workspace/components/media_serializers.h"
#include "app/workspace/components/renderer_serializers.h"
#include "app/workspace/components/task_serializers.h"
#include "app/workspace/components/transform_serializers.h"
#include "app/workspace/formats/block_dump.h"
#include "components_fixture.h"
#include "engine/graphics_component.h"
#include "log_sink.h"

namespace {

using namespace components_test;
using nlohmann::json;

// Runs component serializers one at a time through JSON, checking the layout they write, the data
// they accept and the errors they raise. The helpers look a serializer up by its key in the shared
// stores, then pass it a component or parsed text. Textures, meshes, materials and actions appear
// in the JSON as positions in tables, so the order in which a test fills those tables decides the
// numbers it expects. Some writes also add to the tables or change them, which later lines of the
// same test rely on.
class ComponentData : public ComponentsGpu {
protected:
  // The key picks the serializer, not the component's class, so a test can hand a component to the
  // wrong serializer and see it refused.
  json write(const std::string& key, const std::shared_ptr<engine::IComponent>& component) {
    return stores->serializer(key).serialize(component);
  }
  // Text that is not JSON throws in the parse call, before a serializer sees it; crafted data must
  // therefore be valid JSON with the wrong content.
  CompStorePack read(const std::string& key, const std::string& text) {
    return stores->serializer(key).deserialize(json::parse(text));
  }
  // Checks the class named in the pack, then casts. The result is null when the pack holds no
  // component or one of another class, so a test should assert it before use.
  template <class T> std::shared_ptr<T> read_as(const std::string& key, const std::string& text) {
    CompStorePack pack = read(key, text);
    EXPECT_EQ(pack.type, std::type_index(typeid(T))) << key;
    return std::dynamic_pointer_cast<T>(pack.component);
  }
  // One triangle is enough, since the tests compare which mesh is meant and at what position, not
  // its geometry.
  std::shared_ptr<backend::MeshWrapper> mesh(const std::string& name) {
    MeshData data;
    data.name = name;
    data.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    data.indices = {{0, 1, 2}};
    return create_mesh(*ctx, data);
  }
  // Stores a component as the scene writer would, and gives its position.
  std::uint32_t store(const std::shared_ptr<engine::IComponent>& c) {
    // typeid(*c) gives the object's real class rather than the interface, and the lookup needs the
    // same pair. The position is asked for after adding because adding a sequence puts its actions
    // in first, so the component need not land at the old end of the table.
    stores->components.add({typeid(*c), c});
    return *stores->components.index_of({typeid(*c), c});
  }
};

// A light that reads without error, so the two helpers below can spoil one key at a time. Its Type
// of 2.9 also serves to show how fractions are cut.
const char* light_text = R"({"Color":{"B":0.5,"G":0.25,"R":1},"ConstantFactor":1,"Cutoff":12.5,)"
                         R"("Direction":{"X":0,"Y":-1,"Z":0},"Intensity":2,"LightON":true,"LinearFactor":0.5,)"
                         R"("OuterCutoff":17.5,"QuadraticFactor":0.25,"ShadowEnabled":false,"Type":2.9})";

// Erasing a key that is not there does nothing, so a misspelt key would leave a readable light and
// show up as "no error".
std::string light_without(const std::string& key) {
  json data = json::parse(light_text);
  data.erase(key);
  return data.dump();
}

// Replaces the value if the key exists and adds it otherwise.
std::string light_with(const std::string& key, const json& value) {
  json data = json::parse(light_text);
  data[key] = value;
  return data.dump();
}

TEST_F(ComponentData, CraftedDataFailsWithAClearError) {
  // With "Clip" registered, the VideoSource case gets past the player lookup and fails at its
  // texture position instead. An unknown player would give no component and no error.
  stores->add_player("Clip", std::make_shared<CountingPlayer>());
  struct Case {
    const char* key;
    std::string data;
    const char* error;
  };
  // The mesh, material, texture and component tables are empty here, so position 0 is already out
  // of range and gives "invalid vector subscript". A position such as 1e20 is refused as a number
  // before it is used to index. The camera with x = -1 lacks its other keys too, yet the error
  // names x, so the dimension is checked before them.
  const std::vector<Case> cases = {
      // Keys the readers need are required: a missing one is named, never read unchecked.
      {"Light", light_without("Intensity"), "key 'Intensity' not found"},
      {"Light", light_without("ShadowEnabled"), "key 'ShadowEnabled' not found"},
      {"Light", R"([])", "cannot use operator[] with a string argument with array"},
      {"Light", light_with("Type", true), "type must be number, but is boolean"},
      {"Light", light_with("Color", {{"R", 1}, {"G", 1}}), "key 'B' not found"},
      {"Translation", R"({"translate":{"X":1,"Z":0},"rotate":{"X":0,"Y":0,"Z":0},"scale":{"X":1,"Y":1,"Z":1}})",
       "key 'Y' not found"},
      {"Translation", R"({"rotate":{"X":0,"Y":0,"Z":0},"scale":{"X":1,"Y":1,"Z":1}})", "key 'translate' not found"},
      {"Translation", R"({"translate":{"X":"1","Y":0,"Z":0},"rotate":{"X":0,"Y":0,"Z":0},"scale":{"X":1,"Y":1,"Z":1}})",
       "type must be number, but is string"},
      {"Camera",
       R"({"dimension":{"x":4,"y":4},"near_plane":1,"far_plane":2,"fovy":45,"bg_color":{"x":0,"y":0,"z":0},)"
       R"("front_vector":{"x":0,"y":0,"z":1},"up_vector":{"x":0,"y":1,"z":0},"capture_enabled":true})",
       "key 'w' not found"},
      {"Camera", R"({"dimension":{"x":-1,"y":4}})", "\"x\" must be a number from 0 to 4294967295"},
      {"Camera", R"(7)", "cannot use at() with number"},
      {"Screen", R"({"width":4,"height":4,"type":0,"visibility":true,"screen_texture":0})", "invalid vector subscript"},
      {"Screen", R"({"width":4,"type":0,"visibility":true})", "key 'height' not found"},
      {"Mesh", R"({})", "key 'meshes' not found"},
      {"Mesh", R"({"meshes":[0]})", "invalid vector subscript"},
      {"Mesh", R"({"meshes":[1e20]})", "\"meshes\" must be a number"},
      {"Material", R"([0])", "cannot use operator[] with a string argument with array"},
      {"Material", R"({"materials":[0]})", "invalid vector subscript"},
      {"SkyBox", R"({"SkyBox":"0"})", "type must be number, but is string"},
      {"SkyBox", R"({"SkyBox":0})", "invalid vector subscript"},
      {"VideoSource", R"({"version":"0.1.0","color_source":"Clip","Vid_texture":0})", "invalid vector subscript"},
      {"Action", R"({"duration":1,"play_speed":true,"name":"a"})", "type must be number, but is boolean"},
      {"Action", R"({"duration":1,"play_speed":1,"name":5})", "type must be string, but is number"},
      {"Action", R"({"duration":1,"name":"a"})", "key 'play_speed' not found"},
      {"ActionSeq", R"({"name":"s","actions":[{"index":0,"start":0}]})", "key 'duration' not found"},
      {"ActionSeq", R"({"name":"s","actions":[5]})", "cannot use at() with number"},
      {"ActionSeq", R"({"name":"s","actions":[{"index":0,"start":0,"duration":1}]})", "invalid vector subscript"},
      {"ActionSeq", R"({"name":"s"})", "key 'actions' not found"},
  };
  for (const Case& c : cases) {
    try {
      read(c.key, c.data);
      ADD_FAILURE() << c.key << " " << c.data;
    } catch (const std::exception& e) {
      // Looks for a piece of the message because the JSON library puts its own prefix in front of
      // its errors.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.key << " " << c.data << ": " << e.what();
    }
  }
}

TEST_F(ComponentData, LightCameraAndScreenLayouts) {
  auto light = read_as<engine::LightComponent>("Light", light_text);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->get_type(), 2); // 2.9 is cut toward zero
  EXPECT_EQ(light->get_color(), glm::vec3(1.0f, 0.25f, 0.5f));
  const std::string written = write("Light", light).dump();
  // A search limited to position 0 means "starts with". The JSON object keeps its keys sorted, so
  // Color comes first and Type last.
  EXPECT_EQ(written.rfind(R"({"Color":)", 0), 0u) << written;
  // The closing brace in the pattern pins Type as the last key and shows that the cut value is
  // written as an integer, not as 2.9.
  EXPECT_NE(written.find(R"("Type":2})"), std::string::npos) << written;

  auto screen = std::make_shared<engine::ScreenComponent>(4.0f, 3.0f);
  // 7 does not survive: it is written as 1, and a stored 7 further down is read as 1 as well.
  screen->set_type(7);
  json data = write("Screen", screen);
  // Without a texture the screen_texture key is left out altogether, and reading such data gives a
  // screen with no texture.
  EXPECT_EQ(data.dump(), R"({"height":3.0,"type":1,"visibility":false,"width":4.0})");
  EXPECT_EQ(read_as<engine::ScreenComponent>("Screen", data.dump())->get_texture(), nullptr);
  data["type"] = 7;
  EXPECT_EQ(read_as<engine::ScreenComponent>("Screen", data.dump())->get_type(), 1);
  // Two screens showing one texture name one position.
  auto shown = texture("Shown");
  screen->get_screen().set_texture(shown, {});
  auto other = std::make_shared<engine::ScreenComponent>(1.0f, 1.0f);
  other->get_screen().set_texture(shown, {});
  // Writing a screen adds its texture to the table if needed. The second screen finds the same
  // texture there, so both give 0 and the table stays at one entry.
  EXPECT_EQ(write("Screen", screen)["screen_texture"], 0);
  EXPECT_EQ(write("Screen", other)["screen_texture"], 0);
  EXPECT_EQ(stores->dev.textures.size(), 1u);

  auto camera = std::make_shared<engine::CameraComponent>(16, 9);
  // The near plane is a float 0.1 widened to double, which prints as 0.10000000149011612;
  // comparing with 0.1 would fail.
  EXPECT_EQ(
      write("Camera", camera).dump(),
      R"({"bg_color":{"w":0.0,"x":0.0,"y":0.0,"z":0.0},"capture_enabled":true,"dimension":{"x":16,"y":9},)"
      R"("far_plane":200.0,"fovy":45.0,"front_vector":{"x":0.0,"y":0.0,"z":1.0},"near_plane":0.10000000149011612,)"
      R"("up_vector":{"x":0.0,"y":1.0,"z":0.0}})");
}

TEST_F(ComponentData, TransformMeshMaterialAndGraphicsData) {
  auto transform = std::make_shared<engine::TranslationComponent>();
  transform->translate = {2.0f, 0.0f, -5.0f};
  EXPECT_EQ(write("Translation", transform).dump(),
            R"({"rotate":{"X":0.0,"Y":0.0,"Z":0.0},"scale":{"X":1.0,"Y":1.0,"Z":1.0},)"
            R"("translate":{"X":2.0,"Y":0.0,"Z":-5.0}})");

  // The content is not looked at: a number, null and even false all give a component.
  for (const char* text : {"5", "null", R"({"Graphics":false})"}) {
    EXPECT_TRUE(read_as<engine::GraphicsComponent>("Graphics", text)) << text;
  }
  EXPECT_EQ(write("Graphics", std::make_shared<engine::GraphicsComponent>()).dump(), R"({"Graphics":true})");

  // Empty entries of a mesh list are left out; a shared mesh is stored once.
  auto a = mesh("A");
  auto b = mesh("B");
  auto meshes = std::make_shared<engine::MeshComponent>();
  *meshes->meshes() = {nullptr, a, std::make_shared<backend::MeshWrapper>(), b, a};
  // The null pointer and the empty wrapper are skipped without using up a number, so a is 0, b is
  // 1, and the second a gives 0 again.
  EXPECT_EQ(write("Mesh", meshes).dump(), R"({"meshes":[0,1,0]})");
  EXPECT_EQ(stores->dev.meshes.size(), 2u);
  // 0 gives a and 1.9 is cut to 1, which gives b. The boolean, the string and the null are skipped
  // without an error, although a number out of range would throw.
  auto read_meshes = read_as<engine::MeshComponent>("Mesh", R"({"meshes":[0,true,1.9,"2",null]})");
  ASSERT_TRUE(read_meshes);
  EXPECT_EQ(*read_meshes->meshes(), (engine::MeshComponent::MeshList{a, b}));
  EXPECT_TRUE(read_as<engine::MeshComponent>("Mesh", R"({"meshes":[]})")->meshes()->empty());
  // An empty list is still written, because the reader requires the "meshes" key.
  EXPECT_EQ(write("Mesh", std::make_shared<engine::MeshComponent>()).dump(), R"({"meshes":[]})");

  auto wood = library.create_material("default", "Wood");
  auto materials = std::make_shared<engine::MaterialComponent>();
  materials->materials() = {wood, wood};
  EXPECT_EQ(write("Material", materials).dump(), R"({"materials":[0,0]})");
  // 0.5 is cut to 0 and false is skipped, so two entries remain, both naming the same material.
  auto read_materials = read_as<engine::MaterialComponent>("Material", R"({"materials":[0.5,false,0]})");
  ASSERT_EQ(read_materials->materials().size(), 2u);
  // Materials are held by weak references, so both sides are locked to compare the objects
  // themselves.
  EXPECT_EQ(read_materials->materials()[1].lock(), wood.lock());

  // A component filed under another class is refused rather than misread.
  EXPECT_THROW(write("Light", transform), std::invalid_argument);
}

TEST_F(ComponentData, VideoFindsItsPlayerByRegistryName) {
  auto audio_only = std::make_shared<CountingPlayer>(0);
  auto player = std::make_shared<CountingPlayer>(2);
  stores->add_player("Mic", audio_only);
  stores->add_player("Clip", player);
  auto video = std::make_shared<engine::VideoPlayerComponent>(player);
  auto frame = texture("Frame");
  // Appended earlier, by a screen, with its pixels to be stored.
  stores->dev.textures.add(texture("Other"));
  // "Other" already holds position 0, so the video's frame gets 1, the number expected in
  // Vid_texture below.
  stores->dev.textures.add(frame);
  // Before the write, the frame's pixels are still marked to be stored; the check after the write
  // depends on this starting point.
  ASSERT_TRUE(stores->dev.textures.store_image(1));
  video->get_video_player()->set_texture(frame);
  json data = write("VideoSource", video);
  EXPECT_EQ(data.dump(),
            R"({"Vid_texture":1,"color_source":"Clip","index":0,"texture_update":false,"version":"0.1.0"})");
  // Writing the video source cleared the mark for its own frame texture, even though the texture
  // was in the table beforehand.
  EXPECT_FALSE(stores->dev.textures.store_image(1));

  // The value of "version" is not checked: a number in place of the string still loads.
  data["version"] = 7;
  data["texture_update"] = true;
  auto found = read_as<engine::VideoPlayerComponent>("VideoSource", data.dump());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->get_media_player(), player);
  EXPECT_EQ(found->get_video_player()->get_texture(), frame);
  EXPECT_TRUE(found->get_video_player()->get_texture_update());
  EXPECT_EQ(player->plays, 1); // a loaded clip plays once, though its source's flag is not set

  // A player the registry does not list writes no name, and such data makes no component.
  auto unlisted = std::make_shared<engine::VideoPlayerComponent>(std::make_shared<CountingPlayer>());
  data = write("VideoSource", unlisted);
  EXPECT_EQ(data.dump(), R"({"texture_update":false,"version":"0.1.0"})");
  for (const std::string& text : {data.dump(), std::string("{}"), std::string(R"({"color_source":"Clip"})"),
                                  std::string(R"({"version":"0.1.0","color_source":"Gone"})"),
                                  std::string(R"({"version":"0.1.0","color_source":1})"), std::string("[1]")}) {
    CompStorePack pack = read("VideoSource", text);
    // The pack names its class even when no component was made, so the caller still knows what the
    // entry was meant to be.
    EXPECT_EQ(pack.type, std::type_index(typeid(engine::VideoPlayerComponent)));
    EXPECT_FALSE(pack.component) << text;
  }
  // Such a place in a table read earlier is written back as null, which reads as no component again.
  EXPECT_TRUE(stores->serializer("VideoSource").serialize(nullptr).is_null());
}

TEST_F(ComponentData, SkyboxByCubeTexturePosition) {
  // Created before the write below, so that it is there to catch the warning.
  workspace_test::ProcessLog log;
  // Takes position 0, so that 1.7, cut to 1, must find the second texture and not simply the
  // first.
  stores->dev.textures.add(texture("First", true));
  auto second = texture("Second", true);
  stores->dev.textures.add(second);
  auto sky = read_as<engine::SkyboxComponent>("SkyBox", R"({"SkyBox":1.7})");
  ASSERT_TRUE(sky);
  EXPECT_EQ(sky->get_texture()->texture, second);
  EXPECT_EQ(write("SkyBox", sky).dump(), R"({"SkyBox":1})");
  // Null is accepted as "no skybox", while a string or a position out of range throws.
  EXPECT_FALSE(read("SkyBox", "null").component);
  // A skybox that has lost its texture is written as null with a warning instead of throwing, and
  // null reads back as no component.
  sky->get_texture()->texture.reset();
  EXPECT_TRUE(write("SkyBox", sky).is_null());
  EXPECT_TRUE(log.contains("warning SkyBox Data Not added"));
  // Position 2 exists, but its texture is not a cube map, so this is a different failure from a
  // position out of range.
  stores->dev.textures.add(texture("Flat"));
  EXPECT_THROW(read("SkyBox", R"({"SkyBox":2})"), std::invalid_argument);
}

TEST_F(ComponentData, ActionsAndSequencesReferToActionsByPosition) {
  auto action = read_as<engine::ActionComponent>("Action", R"({"duration":3,"play_speed":2.5,"name":"Go"})");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->get_duration(), 3.0);
  EXPECT_EQ(action->get_play_speed(), 2.5);
  EXPECT_EQ(write("Action", action).dump(), R"({"duration":3.0,"name":"Go","play_speed":2.5})");

  // A sequence stores its actions first.
  auto first = std::make_shared<engine::ActionComponent>();
  auto second = std::make_shared<engine::ActionComponent>();
  auto sequence = std::make_shared<engine::ActionSeqComponent>();
  sequence->add_action(first, 0.0, 4.0);
  // The arguments are start and duration, so this action runs from 4 to 10 and sets the sequence's
  // length of 10.
  sequence->add_action(second, 4.0, 6.0);
  auto camera = std::make_shared<engine::CameraComponent>(2, 2);
  // The camera takes position 0 and pushes the actions to 1 and 2. The indices in the JSON
  // therefore count all components, not just actions.
  const std::uint32_t camera_at = store(camera);
  const std::uint32_t sequence_at = store(sequence);
  // Storing the sequence put its two actions in at 1 and 2 before the sequence itself.
  EXPECT_EQ(sequence_at, 3u);
  EXPECT_EQ(write("ActionSeq", sequence).dump(),
            R"({"actions":[{"duration":4.0,"index":1,"start":0.0},{"duration":6.0,"index":2,"start":4.0}],)"
            R"("duration":10.0,"name":"Default Action Seq"})");

  // Null elements and positions that hold no action are skipped; the end
  // comes from the actions, not from "duration".
  const std::string text = R"({"name":"Read","duration":99,"actions":[null,{"index":)" + std::to_string(camera_at) +
                           R"(,"start":0,"duration":1},{"index":2,"start":2,"duration":8}]})";
  auto read_seq = read_as<engine::ActionSeqComponent>("ActionSeq", text);
  ASSERT_TRUE(read_seq);
  EXPECT_EQ(read_seq->get_name(), "Read");
  ASSERT_EQ(read_seq->get_actions().size(), 1u);
  EXPECT_EQ(read_seq->get_actions()[0].item, second);
  // Only the second action is left, starting at 2 and lasting 8, so the end is 10 and not the
  // stored 99.
  EXPECT_EQ(read_seq->get_duration(), 10.0);

  // An action the component store does not hold is left out, never written as null.
  auto loose = std::make_shared<engine::ActionSeqComponent>();
  // This action was never stored, and writing a sequence directly does not store it, unlike adding
  // the sequence to the component table.
  loose->add_action(std::make_shared<engine::ActionComponent>(), 0.0, 1.0);
  loose->add_action(first, 1.0, 1.0);
  EXPECT_EQ(write("ActionSeq", loose)["actions"].dump(), R"([{"duration":1.0,"index":1,"start":1.0}])");
  EXPECT_EQ(write("ActionSeq", std::make_shared<engine::ActionSeqComponent>())["actions"].dump(), "[]");
}

TEST_F(ComponentData, FirstRegistrationForAClassStays) {
  // A second serializer for a class that already has one. Its save and load return null because
  // only the registration is tested.
  struct Other : ITemplateSerializer<engine::LightComponent> {
    Other() : ITemplateSerializer("Other") {}
    json save(const std::shared_ptr<engine::LightComponent>&) override { return nullptr; }
    std::shared_ptr<engine::LightComponent> load(const json&) override { return nullptr; }
  };
  stores->components.add_serializer(std::make_unique<Other>(), typeid(engine::LightComponent));
  // The newcomer can't be found under its own key either, so it was dropped, not merely ranked
  // behind the first.
  EXPECT_EQ(stores->components.serializer_named("Other"), nullptr);
  EXPECT_NE(dynamic_cast<LightLoaderSaver*>(stores->components.serializer_named("Light")), nullptr);
  for (const char* key : {"Translation", "Graphics", "Mesh", "Material", "Light", "SkyBox", "VideoSource", "Camera",
                          "Screen", "Action", "ActionSeq", "Surface"}) {
    ASSERT_NE(stores->components.serializer_named(key), nullptr) << key;
    // Each listed serializer must point back to the very table that holds it.
    EXPECT_EQ(stores->components.serializer_named(key)->comp_store, &stores->components) << key;
  }
}

} // namespace
