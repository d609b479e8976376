// Pick answers turned into objects by the render system, and the gizmo's pixel reading and hit
// colours, without a device.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/axis_gizmo.h"
#include "engine/graphics_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/render_system.h"
#include "engine/scene.h"
#include "engine/translation_component.h"
#include "tests/engine/fake_renderer.h"
#include "tests/engine/test_support.h"

namespace ostrel::engine {
namespace {

class PickResolveTest : public ::testing::Test {
protected:
  // Adds a root object with the given number of empty meshes. A hidden one keeps its meshes but
  // must not take up any of the numbers that a pick answer refers to.
  std::shared_ptr<IGameObject> add(int meshes, bool visible) {
    auto object = scene.create_obj();
    auto graphics = std::make_shared<GraphicsComponent>();
    graphics->set_visible(visible ? 1 : 0);
    object->add_component(graphics);
    object->add_component(std::make_shared<MaterialComponent>());
    auto mesh = std::make_shared<MeshComponent>();
    for (int i = 0; i < meshes; ++i) {
      mesh->meshes()->push_back(std::make_shared<backend::MeshWrapper>());
    }
    object->add_component(mesh);
    object->add_component(std::make_shared<TranslationComponent>());
    scene.add_obj(object, nullptr);
    return object;
  }

  // Requests a pick for `camera`, records the next frame and answers in it, as the renderer does.
  void pick(RenderSystem& system, const backend::Camera& camera, std::optional<unsigned> answer) {
    system.select_mouse_pt(camera, {64, 64}, {10.0f, 20.0f});
    // Runs before the answer because the number is resolved against the meshes pushed in a frame.
    system.update();
    auto callback = backend.renderer().pick_callback;
    // On failure this returns from the helper only, and the calling test goes on.
    ASSERT_TRUE(callback);
    callback(answer);
  }

  test::ManualClock clock;
  test::FakeBackendScope backend;
  test::LogCapture log;
  Scene scene{{}};
};

TEST_F(PickResolveTest, AnAnswerCountsMeshPushesAndSelectsTheObjectThatPushedIt) {
  const auto two_meshes = add(2, true);
  add(1, false);
  const auto last = add(1, true);
  RenderSystem system(scene);
  system.init();
  backend::Camera camera;
  camera.id = 7;
  std::vector<std::shared_ptr<IGameObject>> selected;
  system.set_select_callback(camera, [&selected](const std::shared_ptr<IGameObject>& o) { selected.push_back(o); });

  struct Case {
    std::optional<unsigned> answer;
    std::vector<std::shared_ptr<IGameObject>> expected;
  };
  // The first object owns answers 0 and 1, the hidden one takes no number, and the last object
  // gets 2. Answer 3 is past the end and calls nothing, so its list is empty. An answer without a
  // value calls back once with null, which is also what gets logged as an unselect.
  const std::vector<Case> cases = {
      {0u, {two_meshes}}, {1u, {two_meshes}}, {2u, {last}}, {3u, {}}, {std::nullopt, {nullptr}},
  };
  for (const Case& c : cases) {
    // Shows the case without a value as -1 in the trace.
    SCOPED_TRACE(c.answer ? static_cast<int>(*c.answer) : -1);
    selected.clear();
    pick(system, camera, c.answer);
    EXPECT_EQ(selected, c.expected);
  }
  EXPECT_EQ(backend.renderer().pick_camera, 7u);
  EXPECT_EQ(backend.renderer().pick_point, (std::array<float, 2>{10.0f, 20.0f}));
  EXPECT_EQ(log.count("Unselect Object "), 1);
}

TEST_F(PickResolveTest, AnswersForUnknownCamerasOrAGoneSystemCallNothing) {
  add(1, true);
  backend::Camera known;
  known.id = 1;
  backend::Camera unknown;
  unknown.id = 2;
  int calls = 0;
  {
    RenderSystem system(scene);
    system.init();
    system.set_select_callback(known, [&calls](const std::shared_ptr<IGameObject>&) { ++calls; });
    pick(system, unknown, 0u);
    EXPECT_EQ(log.count("Camera Handle Not Present for Select Mouse Point in Render System"), 1);
    system.select_mouse_pt(known, {64, 64}, {1.0f, 1.0f});
  }
  // The fake still holds the callback after the system is destroyed at the end of the block.
  // Calling it must not reach the system or the registered callback, so the count stays 0.
  backend.renderer().pick_callback(0u);
  EXPECT_EQ(calls, 0);
}

TEST(GizmoPixels, HitColoursKeepTheHighlightedAxisOnWhite) {
  const GizmoAxes none{};
  const GizmoAxes x{true, false, false};
  const GizmoAxes y{false, true, false};
  const GizmoAxes z{false, false, true};
  struct Case {
    std::array<std::uint8_t, 4> rgba;
    GizmoAxes highlighted;
    GizmoAxes expected;
  };
  // Green gives x, red gives y and blue gives z. The colour channel and the alpha both have to be
  // above 240, so 241 counts and 240 does not. Red wins over green, which makes yellow y. White
  // would match every channel, so it keeps the axis that is already highlighted, while a plain
  // colour ignores the highlight, as in the case that goes from z to x.
  const Case cases[] = {
      {{0, 255, 0, 255}, none, x},        {{255, 0, 0, 255}, none, y},  {{0, 0, 255, 255}, none, z},
      {{255, 255, 0, 255}, none, y},      {{0, 241, 0, 255}, z, x},     {{0, 240, 0, 255}, none, none},
      {{0, 255, 0, 240}, none, none},     {{255, 255, 255, 255}, x, x}, {{255, 255, 255, 255}, z, z},
      {{255, 255, 255, 255}, none, none},
  };
  for (const Case& c : cases) {
    // The casts make the bytes print as numbers, since an 8-bit value would be streamed as a
    // character.
    SCOPED_TRACE(testing::Message() << int(c.rgba[0]) << "," << int(c.rgba[1]) << "," << int(c.rgba[2]) << ","
                                    << int(c.rgba[3]));
    EXPECT_EQ(axis_of_pixel(c.rgba, c.highlighted), c.expected);
  }
}

TEST(GizmoPixels, OnePixelAsRgbaBytesWhateverTheFormat) {
  struct Case {
    const char* name;
    utils::pixel::Format format;
    std::vector<unsigned char> bytes;
    std::array<std::uint8_t, 4> expected;
  };
  // 2 x 2 images, the pixel at (1, 1) read.
  const std::vector<Case> cases = {
      {"rgba8", utils::pixel::rgba8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, {1, 2, 3, 4}},
      {"bgra8", utils::pixel::bgra8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, {3, 2, 1, 4}},
      {"rgb8", utils::pixel::rgb8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, {1, 2, 3, 255}},
      {"rg8", utils::pixel::rg8, {0, 0, 0, 0, 0, 0, 1, 2}, {1, 2, 0, 255}},
      {"r16, its high byte", utils::pixel::r16, {0, 0, 0, 0, 0, 0, 0xcd, 0xab}, {0xab, 0, 0, 255}},
      {"yuv420p, shared chroma", utils::pixel::yuv420p, {0, 0, 0, 9, 7, 5}, {5, 7, 9, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    utils::Image image({2, 2}, c.format);
    // Guards the memcpy below, which would otherwise write past the image or leave part of it
    // unset.
    ASSERT_EQ(image.data.size(), c.bytes.size());
    std::memcpy(image.data.data(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(pixel_rgba(image, 1, 1), c.expected);
  }
  // Column 2 is one past the last column of an image two pixels wide.
  EXPECT_THROW(pixel_rgba(utils::Image({2, 2}, utils::pixel::rgba8), 2, 0), std::out_of_range);
}

} // namespace
} // namespace ostrel::engine
