// The transform, light, camera and screen panels edit the real components of the selected object, driven by
// clicks, drags and typing in drawn frames.

#include <algorithm>
#include <functional>

#include "engine/camera_component.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/screen_component.h"
#include "engine/surface_component.h"
#include "engine/translation_component.h"
#include "inspector_fixture.h"

namespace inspector_test {
namespace {

constexpr const char* props = "Object Properties";

TEST_F(InspectorTest, TransformPanelWritesPositionAndDegreesAsRadians) {
  tasks().creation().add_sphere();
  auto sphere = root_named("Sphere");
  auto transform = sphere->get_component<engine::TranslationComponent>();
  transform->rotate = {0.0F, 0.1F, 0.0F};
  select(sphere);
  click(props, in_section(1, {"Translation"}));

  click(props, in_section(1, {"Rotate(deg)", 0, ""}), true);
  type("90");
  EXPECT_FLOAT_EQ(transform->rotate.x, 90.0F * 0.017453292F);
  // The other angles went through degrees and back only because the rotation was touched.
  EXPECT_NEAR(transform->rotate.y, 0.1F, 1e-6F);

  click(props, in_section(1, {"Position", 0, ""}), true);
  type("-12.5");
  EXPECT_FLOAT_EQ(transform->translate.x, -12.5F);

  // A plain drag on "Scale" z grows it; an untouched rotation keeps its exact radians.
  transform->rotate = {0.0F, 0.1F, 0.0F};
  const ImVec2 at = find(props, in_section(1, {"Scale", 2, ""}));
  ui->drag(at, ImVec2(at.x + 60, at.y), body());
  EXPECT_GT(transform->scale.z, 1.0F);
  EXPECT_EQ(transform->rotate.y, 0.1F);
}

TEST_F(InspectorTest, LightPanelEditsColourIntensityAndShowsTheSlidersOfItsKind) {
  tasks().creation().add_spot_light();
  auto light_object = root_named("Spot Light");
  auto light = light_object->get_component<engine::LightComponent>();
  light->set_color({1.0F, 1.0F, 1.0F});
  select(light_object);
  click(props, in_section(1, {"Light"}));
  frame();
  EXPECT_TRUE(ui->shows("CutOff"));
  EXPECT_TRUE(ui->shows("outer CutOff"));
  EXPECT_FALSE(ui->shows("Quadratic"));
  save_snapshot("inspector_spot_light.png");

  // Dragged to its far left, "outer CutOff" stops at the cut-off.
  const ImVec2 outer = find(props, in_section(1, {"outer CutOff"}));
  ui->drag(outer, ImVec2(outer.x - 400, outer.y), body());
  EXPECT_FLOAT_EQ(light->get_outer_cutoff(), 30.0F);

  click(props, in_section(1, {"Intensity"}), true);
  type("0.25");
  EXPECT_FLOAT_EQ(light->get_intensity(), 0.25F);

  const bool was_on = light->is_light_on();
  click(props, in_section(1, {"Light ON"}));
  EXPECT_NE(light->is_light_on(), was_on);

  // The swatch opens the picker; the top right of its square is the hue at full strength: red from white.
  click(props, in_section(1, {"LLBut0"}));
  const std::string picker = popup_window_name(window(props), {1, "LLmypicker0"});
  click_full_hue(picker, "LLpicker0");
  const glm::vec3 colour = light->get_color();
  EXPECT_GT(colour.r, 0.9F);
  EXPECT_LT(colour.g, 0.1F);
  EXPECT_LT(colour.b, 0.1F);

  // Another kind shows the attenuation sliders instead.
  light->set_type(1);
  frame();
  EXPECT_TRUE(ui->shows("Constant"));
  EXPECT_TRUE(ui->shows("Quadratic"));
  EXPECT_FALSE(ui->shows("CutOff"));
}

TEST_F(InspectorTest, CameraLeftOpenKeepsItsSizeAndPresetsAndCustomSizesApply) {
  auto camera_object = app->get_editor_objects().camera;
  auto camera = camera_object->get_component<engine::CameraComponent>();
  camera->set_dimension(1920, 1080);
  select(camera_object);
  click(props, in_section(1, {"Camera"}));
  frames(10);
  EXPECT_EQ(camera->get_dimension(), (std::array<std::uint32_t, 2>{1920, 1080}));
  EXPECT_TRUE(ui->shows("FHD, 1920x1080"));

  click(props, in_section(1, {"Select Resolution"}));
  click_label("##Combo_00", "SVGA, 800x600");
  EXPECT_EQ(camera->get_dimension(), (std::array<std::uint32_t, 2>{800, 600}));
  EXPECT_FALSE(ui->shows("Dimension"));

  click(props, in_section(1, {"Select Resolution"}));
  click_label("##Combo_00", "Custom");
  ASSERT_TRUE(ui->shows("Dimension"));
  click(props, in_section(1, {"Dimension", 0, ""}));
  type("1000");
  frames(5);
  // A typed size stays: nothing forces the preset back.
  EXPECT_EQ(camera->get_dimension(), (std::array<std::uint32_t, 2>{1000, 600}));

  const float near_plane = camera->get_near_plane();
  click(props, in_section(1, {"Near Plane", "+"}));
  EXPECT_NEAR(camera->get_near_plane(), near_plane + 0.05F, 1e-5F);
}

TEST_F(InspectorTest, FirstScreenTakesFullHdAndInvalidCustomSizesAreIgnored) {
  auto screen_object = app->get_editor_objects().screen;
  auto screen = screen_object->get_component<engine::ScreenComponent>();
  screen->set_size(640, 480);
  select(screen_object);
  click(props, in_section(1, {"Screen"}));
  EXPECT_EQ(screen->get_size(), (std::array<float, 2>{1920, 1080}));

  click(props, in_section(1, {"Select Resolution"}));
  click_label("##Combo_00", "Custom");
  EXPECT_EQ(screen->get_size(), (std::array<float, 2>{800, 600}));
  click(props, in_section(1, {"Resolution", 0, ""}));
  type("1");
  EXPECT_EQ(screen->get_size(), (std::array<float, 2>{800, 600}));
  click(props, in_section(1, {"Resolution", 0, ""}));
  type("1024");
  EXPECT_EQ(screen->get_size(), (std::array<float, 2>{1024, 600}));
}

TEST_F(InspectorTest, EachComponentHasItsOwnSectionAndGraphicsAndSurfaceSwitch) {
  tasks().creation().add_game_object();
  auto object = root_named("GameObj");
  auto first = std::make_shared<engine::LightComponent>();
  auto second = std::make_shared<engine::LightComponent>();
  auto graphics = std::make_shared<engine::GraphicsComponent>();
  auto surface = std::make_shared<SurfaceComponent>();
  for (const std::shared_ptr<engine::IComponent>& component :
       std::vector<std::shared_ptr<engine::IComponent>>{first, second, graphics, surface}) {
    object->add_component(component);
  }
  first->set_light_on(true);
  second->set_light_on(true);
  select(object);
  // A collapsed section runs no panel code.
  EXPECT_FALSE(ui->shows("Light ON"));

  click(props, in_section(2, {std::string("Light")}));
  click(props, in_section(2, {std::string("Light ON")}));
  EXPECT_TRUE(first->is_light_on());
  EXPECT_FALSE(second->is_light_on());

  click(props, in_section(1, {std::string("Graphics")}));
  click(props, in_section(1, {std::string("Graphics Enabled")}));
  EXPECT_EQ(graphics->is_visible(), 0);

  click(props, in_section(1, {std::string("Surface")}));
  click(props, in_section(1, {std::string("Primary Window")}));
  EXPECT_TRUE(surface->is_primary());
  EXPECT_FALSE(ui->shows("Drag Input"));
}

// A number a float cannot hold, typed into any number field, would be kept as infinite, which no saved show can
// hold: the field keeps its value instead.
TEST_F(InspectorTest, NumbersPastFloatRangeTypedIntoAFieldAreRefused) {
  tasks().creation().add_sphere();
  tasks().creation().add_spot_light();
  const auto sphere = root_named("Sphere");
  const auto lamp = root_named("Spot Light");
  const auto eye = app->get_editor_objects().camera;
  const auto transform = sphere->get_component<engine::TranslationComponent>();
  const auto light = lamp->get_component<engine::LightComponent>();
  const auto camera = eye->get_component<engine::CameraComponent>();
  struct Case {
    std::shared_ptr<engine::IGameObject> object;
    const char* section;
    std::vector<IdPart> field;
    bool ctrl;
    std::function<float()> value;
  };
  const Case cases[] = {
      {sphere, "Translation", {"Position", 0, ""}, true, [&] { return transform->translate.x; }},
      {sphere, "Translation", {"Rotate(deg)", 1, ""}, true, [&] { return transform->rotate.y; }},
      {sphere, "Translation", {"Scale", 2, ""}, true, [&] { return transform->scale.z; }},
      {lamp, "Light", {"Intensity"}, true, [&] { return light->get_intensity(); }},
      {lamp, "Light", {"CutOff"}, true, [&] { return light->get_cutoff(); }},
      {eye, "Camera", {"Near Plane", ""}, false, [&] { return camera->get_near_plane(); }},
      {eye, "Camera", {"Far Plane", ""}, false, [&] { return camera->get_far_plane(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::get<std::string>(c.field.front()));
    select(c.object);
    frame();
    if (!ui->shows(std::get<std::string>(c.field.front()))) {
      click(props, in_section(1, {c.section}));
    }
    // The field takes a number typed into it...
    const float first = c.value();
    click(props, in_section(1, c.field), c.ctrl);
    type("2.5");
    const float taken = c.value();
    EXPECT_NE(taken, first);
    // ...and keeps it when the next one is past a float's range.
    for (const char* typed : {"1e300", "-1e39"}) {
      click(props, in_section(1, c.field), c.ctrl);
      type(typed);
      EXPECT_EQ(c.value(), taken) << typed;
    }
  }
}

} // namespace
} // namespace inspector_test
