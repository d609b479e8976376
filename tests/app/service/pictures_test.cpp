// What the editor's camera shows, read back from its screen on lavapipe: a clip the way up its file is, on each
// primitive as a still of the same picture is; a clip that ends holds its last picture and plays again; and each
// skybox image where its name says.

#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <thread>

#include <glm/gtc/constants.hpp>

#include "app/media_assets/creators/file_source_creator.h"
#include "backend/device/device.h"
#include "backend/device/device_context.h"
#include "backend/graph/backend.h"
#include "backend/graph/material_manager.h"
#include "backend/graph/material_properties.h"
#include "engine/camera_component.h"
#include "engine/material_component.h"
#include "engine/screen_component.h"
#include "engine/translation_component.h"
#include "engine/video_player_component.h"
#include "service_fixture.h"

namespace service_test {
namespace {

namespace mat = backend::material;

using Rgb = std::array<int, 3>;

// The colour `rgb` shows by its strong channels: red, green, blue, yellow, magenta, cyan or white; '.' for dark.
char colour_of(const Rgb& rgb) {
  const int top = std::max({rgb[0], rgb[1], rgb[2]});
  if (top < 40) {
    return '.';
  }
  const int strong = (rgb[0] * 2 > top ? 4 : 0) + (rgb[1] * 2 > top ? 2 : 0) + (rgb[2] * 2 > top ? 1 : 0);
  return ".BGCRMYW"[strong];
}

void fill(utils::Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, const Rgb& rgb) {
  for (std::uint32_t y = y0; y < y0 + h; ++y) {
    for (std::uint32_t x = x0; x < x0 + w; ++x) {
      unsigned char* p = image.data.data() + y * image.meta.step + x * 4;
      p[0] = static_cast<unsigned char>(rgb[0]);
      p[1] = static_cast<unsigned char>(rgb[1]);
      p[2] = static_cast<unsigned char>(rgb[2]);
      p[3] = 255;
    }
  }
}

// Red over green on the left, blue over yellow on the right: upside down and mirrored both show.
utils::Image quarters(std::uint32_t side) {
  utils::Image image({side, side}, utils::pixel::rgba8);
  const std::uint32_t half = side / 2;
  fill(image, 0, 0, half, half, {230, 20, 20});
  fill(image, half, 0, half, half, {20, 20, 230});
  fill(image, 0, half, half, half, {20, 230, 20});
  fill(image, half, half, half, half, {230, 230, 20});
  return image;
}

constexpr std::uint32_t kWidth = 320, kHeight = 180;

class Pictures : public ServiceTest {
protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A small picture is quick on a software renderer.
    camera()->set_dimension(kWidth, kHeight);
    app->get_editor_objects().screen->get_component<engine::ScreenComponent>()->set_size(kWidth, kHeight);
    // Only the editor's own objects and an even light from behind the camera.
    for (const auto& root : std::vector<std::shared_ptr<engine::IGameObject>>(scene().root_objects())) {
      if (root->name() == "Cube" || root->name() == "Spot Light") {
        scene().remove_obj(root);
      }
    }
    tasks().creation().add_direction_light();
  }

  std::shared_ptr<engine::CameraComponent> camera() {
    return app->get_editor_objects().camera->get_component<engine::CameraComponent>();
  }
  std::shared_ptr<engine::TranslationComponent> camera_place() {
    return app->get_editor_objects().camera->get_component<engine::TranslationComponent>();
  }

  // The picture after `frames` more ticks of the engine, and at least `ms` of them: the render system takes in
  // added and removed objects twice a second.
  utils::Image picture(int frames = 4, int ms = 700) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int i = 0; i < frames || std::chrono::steady_clock::now() < until; ++i) {
      engine->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto texture = app->get_editor_objects().screen->get_component<engine::ScreenComponent>()->get_texture();
    backend::ImageList images =
        backend::get_backend()->device->create_immediate_context()->read_image_view(texture->views.at(0));
    return std::move(*images.at(0));
  }
  // Ticks until `done` holds of the picture, for up to 20 s of a loaded machine.
  utils::Image picture_until(const std::function<bool(const utils::Image&)>& done) {
    utils::Image shown = picture(1, 0);
    for (int i = 0; i < 500 && !done(shown); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      shown = picture(1, 0);
    }
    return shown;
  }
  static char at(const utils::Image& image, double fx, double fy) {
    const auto x = static_cast<std::uint64_t>(fx * (image.meta.size.width - 1));
    const auto y = static_cast<std::uint64_t>(fy * (image.meta.size.height - 1));
    const unsigned char* p = image.data.data() + y * image.meta.step + x * 4;
    return colour_of({p[0], p[1], p[2]});
  }
  // The colours on a 16 x 9 grid over the picture, row by row.
  static std::string grid(const utils::Image& image) {
    std::string text;
    for (int row = 0; row < 9; ++row) {
      for (int col = 0; col < 16; ++col) {
        text += at(image, (col + 0.5) / 16, (row + 0.5) / 9);
      }
      text += '\n';
    }
    return text;
  }
  void save(const std::string& name, const utils::Image& image) {
    utils::write_png((temp_dir() / name).string(), image);
    if (const char* keep = std::getenv("KELVO_KEEP_PICTURES")) {
      utils::write_png((fs::path(keep) / name).string(), image);
    }
  }

  // A clip made by ffmpeg from `input_args` in `codec` (lossless by default), and the file source that plays it.
  std::shared_ptr<media::IMediaSource> clip_of(const std::string& name, const std::string& input_args,
                                               const std::string& codec = "-c:v ffv1 -pix_fmt yuv444p",
                                               const std::string& extension = ".mkv") {
    const fs::path clip = temp_dir() / (name + extension);
    const std::string command = "ffmpeg -nostdin -y -loglevel error " + input_args + " " + codec + " " + clip.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    FileSourceCreator creator;
    auto made = creator.create("File Media Source\n" + clip.string(), name, {});
    EXPECT_TRUE(made.ok) << made.error;
    return made.value.source;
  }
};

using Builder = std::shared_ptr<engine::IGameObject> (SceneBuilder::*)();

// The clip's picture and the same picture imported as a still, each on the primitive facing the camera: the
// two pictures agree, and on the standing plane both read as the file does. Lossless RGB-like and 4:2:0 H.264
// clips alike.
TEST_F(Pictures, AClipShowsTheWayUpAStillOfItsPictureDoesOnEveryPrimitive) {
  const utils::Image file = quarters(64);
  const fs::path png = temp_dir() / "quarters.png";
  utils::write_png(png.string(), file);
  const std::string input = "-loop 1 -framerate 25 -i " + png.string() + " -t 8";
  const std::pair<const char*, std::shared_ptr<media::IMediaSource>> clips[] = {
      {"ffv1", clip_of("quarters", input)},
      {"h264", clip_of("quarters_h264", input, "-c:v libx264 -pix_fmt yuv420p", ".mp4")},
  };
  app->get_assets_manager().get_texture_store().import_texture(png.string(), "still");
  const std::shared_ptr<backend::Texture> still = app->get_assets_manager().get_texture_store().list_textures().back();

  struct Case {
    const char* name;
    Builder make;
    glm::vec3 rotate, scale;
  };
  // The plane stood up and turned to face the camera; the others as they are made, larger.
  const Case cases[] = {
      {"plane", &SceneBuilder::add_plane, {0.0f, glm::pi<float>(), 0.0f}, {2.5f, 2.5f, 2.5f}},
      {"plane stood up over X", &SceneBuilder::add_plane, {-glm::pi<float>(), 0.0f, 0.0f}, {2.5f, 2.5f, 2.5f}},
      {"cube", &SceneBuilder::add_cube, {0.0f, 0.0f, 0.0f}, {1.5f, 1.5f, 1.5f}},
      {"sphere", &SceneBuilder::add_sphere, {0.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 5.0f}},
      {"cone", &SceneBuilder::add_cone, {0.0f, 0.0f, 0.0f}, {2.5f, 2.5f, 2.5f}},
  };
  const std::string nothing = grid(picture());
  for (const auto& [kind, clip] : clips) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + kind);
      const std::string name = std::string(c.name) + "_" + kind;
      // Two objects of the primitive in one place, one after the other: the still on a material of its own, then
      // the clip on the one the primitive is made with.
      const auto placed = [&] {
        const auto object = (*app->make_scene_builder().*c.make)();
        scene().add_obj(object, nullptr);
        auto place = object->get_component<engine::TranslationComponent>();
        place->translate = {0.0f, 1.9f, 0.0f};
        place->rotate = c.rotate;
        place->scale = c.scale;
        return object;
      };
      const auto with_still = placed();
      const auto material = backend::create_metallic_material(app->get_material_provider().manager(), "Still");
      for (const auto set : {mat::set_ambient_texture, mat::set_diffuse_texture, mat::set_specular_texture}) {
        set(material->properties, still);
      }
      with_still->get_component<engine::MaterialComponent>()->materials().front() = material;
      const utils::Image as_still = picture();
      save(name + "_still.png", as_still);
      scene().remove_obj(with_still);
      // Gone from the picture before the clip comes, or the still left over would be taken for the clip.
      ASSERT_EQ(grid(picture_until([&](const utils::Image& shown) { return grid(shown) == nothing; })), nothing);

      const auto object = placed();
      const auto player = tasks().creation().add_player_to_object(object, clip, true);
      ASSERT_TRUE(player && player->get_video_player()->get_texture());
      player->set_state(0);
      // The 4:2:0 clip's colours blur over a pixel or two at the quarters' edges, which may tip a cell or two of
      // the grid; a picture turned over changes a row of cells or more.
      const auto cells_apart = [&](const utils::Image& shown) {
        const std::string a = grid(shown), b = grid(as_still);
        return std::inner_product(a.begin(), a.end(), b.begin(), 0, std::plus<>(), std::not_equal_to<>());
      };
      const utils::Image as_clip = picture_until([&](const utils::Image& shown) { return cells_apart(shown) <= 2; });
      save(name + "_clip.png", as_clip);
      EXPECT_LE(cells_apart(as_clip), 2) << "as a clip:\n" << grid(as_clip) << "as a still:\n" << grid(as_still);
      if (std::string_view(c.name) == "plane") {
        // Seen as the file is: red top left, blue top right, green bottom left (the yellow quarter reads orange
        // through the material's red).
        const std::string quarters_seen{at(as_still, 0.42, 0.35), at(as_still, 0.58, 0.35), at(as_still, 0.42, 0.65)};
        EXPECT_EQ(quarters_seen, "RBG") << grid(as_still);
      }
      scene().remove_obj(object);
      ASSERT_EQ(grid(picture_until([&](const utils::Image& shown) { return grid(shown) == nothing; })), nothing);
    }
  }
}

// A clip of a red half second and then a blue one: at its end the object keeps the blue picture, and Play starts
// the clip again from its red beginning.
TEST_F(Pictures, AClipThatEndsHoldsItsLastPictureAndPlaysAgainFromTheStart) {
  const auto clip = clip_of("red_then_blue", "-f lavfi -i color=c=red:s=32x32:r=25:d=0.5 -f lavfi -i "
                                             "color=c=blue:s=32x32:r=25:d=0.5 -filter_complex concat=n=2:v=1:a=0");
  const auto cube = app->make_scene_builder()->add_cube();
  scene().add_obj(cube, nullptr);
  cube->get_component<engine::TranslationComponent>()->translate = {0.0f, 1.9f, 0.0f};
  const auto player = tasks().creation().add_player_to_object(cube, clip, true);
  ASSERT_TRUE(player && player->get_media_player());
  const auto centre = [&](const utils::Image& shown) { return at(shown, 0.5, 0.5); };
  ASSERT_EQ(centre(picture_until([&](const utils::Image& shown) { return centre(shown) == 'R'; })), 'R');
  // Until the player has stopped by itself, and a few frames more.
  picture_until([&](const utils::Image&) { return player->get_media_player()->is_stopped(); });
  ASSERT_TRUE(player->get_media_player()->is_stopped()) << "the clip did not end";
  const utils::Image ended = picture(8);
  save("clip_ended.png", ended);
  EXPECT_EQ(centre(ended), 'B') << grid(ended);

  // Play, as the video player's button does, with the component still reading "play".
  ASSERT_EQ(player->get_state(), 0);
  player->set_state(0);
  const utils::Image again = picture_until([&](const utils::Image& shown) { return centre(shown) == 'R'; });
  save("clip_played_again.png", again);
  EXPECT_EQ(centre(again), 'R') << grid(again);
  EXPECT_TRUE(player->get_media_player()->is_playing());
}

// Six images given as the skybox pop-up asks for them, each its own colour with a white bottom-right quarter:
// turned to each of the six directions, the camera sees the image of that name, the right way round.
TEST_F(Pictures, EachSkyboxImageIsSeenWhereItsNameSays) {
  // The pop-up's order: front, back, left, right, top, bottom.
  const std::array<Rgb, 6> colours{
      {{230, 20, 20}, {20, 230, 20}, {20, 20, 230}, {230, 230, 20}, {230, 20, 230}, {20, 230, 230}}};
  utils::Image faces[6];
  for (std::size_t i = 0; i < 6; ++i) {
    faces[i] = utils::Image({64, 64}, utils::pixel::rgba8);
    fill(faces[i], 0, 0, 64, 64, colours[i]);
    fill(faces[i], 32, 32, 32, 32, {240, 240, 240});
  }
  app->create_skybox(faces);
  struct View {
    const char* name;
    glm::vec3 rotate;
    char colour; // of the face named `name`
  };
  const float quarter = glm::half_pi<float>();
  const View views[] = {
      {"front", {0.0f, 0.0f, 0.0f}, 'R'},   {"back", {0.0f, 2 * quarter, 0.0f}, 'G'},
      {"left", {0.0f, quarter, 0.0f}, 'B'}, {"right", {0.0f, -quarter, 0.0f}, 'Y'},
      {"top", {-quarter, 0.0f, 0.0f}, 'M'}, {"bottom", {quarter, 0.0f, 0.0f}, 'C'},
  };
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    camera_place()->rotate = v.rotate;
    const utils::Image seen = picture();
    save(std::string("sky_") + v.name + ".png", seen);
    const std::string corners{at(seen, 0.3, 0.2), at(seen, 0.7, 0.2), at(seen, 0.3, 0.8), at(seen, 0.7, 0.8)};
    EXPECT_EQ(corners, std::string(3, v.colour) + "W") << grid(seen);
  }
}

} // namespace
} // namespace service_test
