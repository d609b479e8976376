// The scene display: aspect fitting and the picking target (as arithmetic, then in drawn frames against a scene
// on the fake renderer), the gizmo and selection keys, and the camera the keys fly.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/widgets/scene_collect.h"
#include "app/widgets/screen_display.h"
#include "backend/device/input_codes.h"
#include "backend/device/resource_handles.h"
#include "engine/engine_clock.h"
#include "engine/translation_component.h"
#include "tests/app/ui/popups/imgui_harness.h"
#include "tests/engine/fake_renderer.h"

namespace ostrel::kelvo {
namespace {

using input::Key_code;

// Tests the scene display first as plain geometry, then in drawn frames, then through the scene
// walks it relies on. The frame tests share DisplayFixture, which joins a fake backend, a
// hand-driven clock, a scene and an ImGui harness. A test sets keys or the mouse in the ImGui
// input state, calls frame() so the display reads them, and then looks at what RecordingTasks
// noted or at how a camera's translation changed. Input has no effect until the next frame, and
// each frame moves the clock on by 0.1 s, which fixes how far a held key flies the camera.
TEST(ScreenDisplayFit, ImageRectAndTargetPixel) {
  // The region's size, the screen's size, and the rectangle the image should take within the
  // region.
  struct Case {
    float rw, rh, sw, sh;
    DisplayImage image;
  };
  const Case cases[] = {
      {800, 600, 1920, 1080, {0, 75, 800, 450}}, // wider screen: bands above and below
      {800, 600, 600, 800, {175, 0, 450, 600}},  // taller screen: bands left and right
      {800, 600, 400, 300, {0, 0, 800, 600}},    // same aspect
      {800, 0, 1920, 1080, {0, 0, 0, 0}},        // a collapsed region draws nothing
      {800, 600, 0, 1080, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The smaller of the two scales wins and the rest is split evenly. For 800 x 600 and a 1920 x
    // 1080 screen, 800/1920 is the smaller, giving a height of 450 and bands of (600 - 450) / 2 =
    // 75.
    const DisplayImage got = fit_image(c.rw, c.rh, c.sw, c.sh);
    EXPECT_FLOAT_EQ(got.x, c.image.x);
    EXPECT_FLOAT_EQ(got.y, c.image.y);
    EXPECT_FLOAT_EQ(got.width, c.image.width);
    EXPECT_FLOAT_EQ(got.height, c.image.height);
  }
  const DisplayImage image{0, 75, 800, 450};
  // The offsets count from the image's own corner, so its y of 75 plays no part: 400/800 of 1920
  // is 960 and 225/450 of 1080 is 540.
  EXPECT_EQ(pick_target(400, 225, image, 1920, 1080), (std::array<unsigned, 2>{960, 540}));
  EXPECT_EQ(pick_target(0, 0, image, 1920, 1080), (std::array<unsigned, 2>{0, 0}));
  // Rounds down: 799.9/800 of 1920 is 1919.76 and becomes 1919, the last valid column.
  EXPECT_EQ(pick_target(799.9F, 449.9F, image, 1920, 1080), (std::array<unsigned, 2>{1919, 1079}));
  // Left of, above, right of and below the image: no target, never a pixel beyond the screen.
  for (auto [dx, dy] : {std::pair{-1.0F, 10.0F}, {10.0F, -0.5F}, {800.0F, 10.0F}, {10.0F, 450.0F}, {900.0F, 500.0F}}) {
    // The right and bottom edges count as outside, since an offset of 800 would scale to column
    // 1920, one past the last.
    EXPECT_FALSE(pick_target(dx, dy, image, 1920, 1080)) << dx << "," << dy;
  }
}

// Keeps every call in order, so a test can check the latest value, the number of calls, or that
// none came at all.
class RecordingTasks : public IDisplayTasks {
public:
  engine::Scene* get_scene() override { return scene; }
  void select(const std::shared_ptr<engine::IGameObject>& object) override { selected.push_back(object); }
  void set_pick_position(const std::array<unsigned, 2>& position) override { targets.push_back(position); }
  void set_pick_button(bool down) override { pick_buttons.push_back(down); }
  void set_drag_button(bool down) override { drag_buttons.push_back(down); }
  void set_gizmo_translate() override { gizmo = 0; }
  void set_gizmo_rotate() override { gizmo = 2; }
  void set_gizmo_scale() override { gizmo = 1; }
  bool is_gizmo_translate() override { return gizmo == 0; }
  bool is_gizmo_rotate() override { return gizmo == 2; }
  bool is_gizmo_scale() override { return gizmo == 1; }

  // Not owned; the fixture points it at its own scene.
  engine::Scene* scene = nullptr;
  // Null entries are kept as well, because selecting null is how the selection is cleared.
  std::vector<std::shared_ptr<engine::IGameObject>> selected;
  std::vector<std::array<unsigned, 2>> targets;
  std::vector<bool> pick_buttons;
  std::vector<bool> drag_buttons;
  // 0 is translate, 1 is scale and 2 is rotate; the tests compare against these numbers.
  int gizmo = 0;
};

// A screen filmed by its own camera through a pipe, as the editor's objects are.
struct Filmed {
  std::shared_ptr<engine::IGameObject> screen;
  std::shared_ptr<engine::IGameObject> camera;
};

struct DisplayFixture {
  DisplayFixture() {
    // The clock is global and the lambda holds this, so the fixture must stay where it was built
    // and must take the clock back when it ends.
    engine::set_clock([this] { return now_ns; });
    tasks->scene = &scene;
    display->set_tasks(tasks);
    // Without a title bar the content starts at the window's top, so the expected image positions
    // need no offset for it.
    display->set_title_bar(false);
    display->set_rect(WindowRect{0, 0, 800, 600});
  }
  // Puts the default clock back; otherwise later tests would call into a fixture that no longer
  // exists.
  ~DisplayFixture() { engine::set_clock({}); }

  // Builds three root objects: a camera that can move, a screen, and a pipe that links the two
  // components. The owning objects are returned because tests compare and move those.
  Filmed add_filmed(const std::string& name, std::int32_t type, float width = 1920, float height = 1080) {
    auto camera_object = scene.create_obj_named(name + " camera");
    // 640 x 480 also serves as a marker: a camera still at this size was not resized by the
    // display.
    auto camera = std::make_shared<engine::CameraComponent>(640, 480);
    camera_object->add_component(camera);
    // The flying keys change this component, and the tests read it to measure movement.
    camera_object->add_component(std::make_shared<engine::TranslationComponent>());
    auto screen_object = scene.create_obj_named(name);
    auto screen = std::make_shared<engine::ScreenComponent>(width, height);
    screen->set_type(type);
    screen_object->add_component(screen);
    auto pipe_object = scene.create_obj_named(name + " pipe");
    pipe_object->add_component(std::make_shared<engine::PipeComponent>(camera, screen));
    scene.add_obj(camera_object, nullptr);
    scene.add_obj(screen_object, nullptr);
    scene.add_obj(pipe_object, nullptr);
    return {screen_object, camera_object};
  }

  // Draws one frame with the display first and the windows of extra after it, inside the same
  // ImGui frame.
  void frame(const std::function<void()>& extra = {}) {
    ui.frame([&] {
      // Without padding the image region is the whole 800 x 600 window, so mouse positions can be
      // worked out directly.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      display->run();
      ImGui::PopStyleVar();
      if (extra) {
        extra();
      }
    });
    // Advanced after drawing, so a key set between two frames is seen with 0.1 s gone by since the
    // last one.
    now_ns += 100'000'000; // 0.1 s a frame
  }
  void press(Key_code key, bool down) { ui.io().KeysDown[static_cast<int>(key)] = down; }

  // The rectangle of the drawn image of texture `id`, from the display's draw list.
  std::optional<ImRect> drawn_image(std::uint32_t id) const {
    // Returns null for a window never drawn, so a frame must come before this call.
    ImGuiWindow* window = ImGui::FindWindowByName("Screen Display");
    for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer) {
      // The image is recognised by its texture handle; commands without indices draw nothing and
      // are passed over.
      if (cmd.TextureId != reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)) || cmd.ElemCount == 0) {
        continue;
      }
      // Starts inside out, so the first vertex added sets both corners.
      ImRect rect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        rect.Add(window->DrawList->VtxBuffer[window->DrawList->IdxBuffer[cmd.IdxOffset + i]].pos);
      }
      return rect;
    }
    return std::nullopt;
  }

  // Members are destroyed in reverse order, so the backend, declared first, outlives the scene,
  // the harness and the display.
  test::FakeBackendScope backend;
  std::int64_t now_ns = 5'000'000'000;
  engine::Scene scene{{}};
  std::shared_ptr<RecordingTasks> tasks = std::make_shared<RecordingTasks>();
  test::ImGuiHarness ui{ImVec2(1024, 768)};
  std::shared_ptr<ScreenDisplay> display = std::make_shared<ScreenDisplay>("Screen Display");
};

TEST(ScreenDisplay, KeepsTheAspectAndAClickAtTheImageCentreTargetsTheScreenCentre) {
  DisplayFixture f;
  auto filmed = f.add_filmed("Editor Screen", 0);
  filmed.screen->get_component<engine::ScreenComponent>()->get_screen().set_texture(
      std::make_shared<backend::Texture>(7, "screen"), {});
  f.frame();
  const auto image = f.drawn_image(7);
  ASSERT_TRUE(image);
  EXPECT_FLOAT_EQ(image->Min.x, 0);
  EXPECT_FLOAT_EQ(image->Min.y, 75);
  EXPECT_FLOAT_EQ(image->GetWidth(), 800);
  EXPECT_FLOAT_EQ(image->GetHeight(), 450);

  // 300 down the window is 225 down the image, whose top is at 75; that is half its height and so
  // row 540.
  f.ui.io().MousePos = ImVec2(400, 300);
  f.ui.io().MouseDown[0] = true;
  // Cleared so that a target found below can only come from the next frame.
  f.tasks->targets.clear();
  f.frame();
  ASSERT_FALSE(f.tasks->targets.empty());
  EXPECT_EQ(f.tasks->targets.back(), (std::array<unsigned, 2>{960, 540}));
  // While the button is held the display reports a drag, but not yet a pick.
  EXPECT_TRUE(f.tasks->drag_buttons.back());
  EXPECT_FALSE(f.tasks->pick_buttons.back());

  // In the band below the image (still inside the window): no target this frame.
  f.ui.io().MousePos = ImVec2(400, 560);
  // The image ends at 75 + 450 = 525, so a pointer at 560 is in the lower band.
  const auto before = f.tasks->targets.size();
  f.frame();
  EXPECT_EQ(f.tasks->targets.size(), before);
}

TEST(ScreenDisplay, WithoutAspectKeepingTheImageStretchesAndNothingReachesTheSelection) {
  DisplayFixture f;
  auto filmed = f.add_filmed("Editor Screen", 0);
  filmed.screen->get_component<engine::ScreenComponent>()->get_screen().set_texture(
      std::make_shared<backend::Texture>(9, "screen"), {});
  f.display->set_maintain_aspect_ratio(false);
  f.ui.io().MousePos = ImVec2(400, 300);
  f.ui.io().MouseDown[0] = true;
  // T and U would change the gizmo and clear the selection if the aspect were kept; here they must
  // be ignored along with the mouse.
  f.press(Key_code::T, true);
  f.press(Key_code::U, true);
  f.frame();
  const auto image = f.drawn_image(9);
  ASSERT_TRUE(image);
  EXPECT_FLOAT_EQ(image->GetWidth(), 800);
  EXPECT_FLOAT_EQ(image->GetHeight(), 600);
  EXPECT_TRUE(f.tasks->targets.empty());
  EXPECT_TRUE(f.tasks->drag_buttons.empty());
  EXPECT_TRUE(f.tasks->selected.empty());
  EXPECT_EQ(f.tasks->gizmo, 0);
}

TEST(ScreenDisplay, TCyclesTheGizmoAndUClearsTheSelection) {
  DisplayFixture f;
  f.add_filmed("Editor Screen", 0);
  f.frame();
  // The cycle goes from translate to rotate, scale and back to translate; the fourth press shows
  // that it starts over.
  const int expected[] = {2, 1, 0, 2};
  for (int mode : expected) {
    f.press(Key_code::T, true);
    f.frame();
    f.press(Key_code::T, false);
    // A frame with the key up is needed, or the next T would look like the same press still held.
    f.frame();
    EXPECT_EQ(f.tasks->gizmo, mode);
  }
  f.press(Key_code::U, true);
  f.frame();
  ASSERT_EQ(f.tasks->selected.size(), 1U);
  // Clearing is passed on as one select call with a null object.
  EXPECT_EQ(f.tasks->selected[0], nullptr);
}

// The keys fly the camera that films the screen shown, even when another screen comes later in the walk, and only
// that camera takes the display's working size.
TEST(ScreenDisplay, KeysFlyTheCameraFilmingTheDisplayedScreen) {
  DisplayFixture f;
  auto shown = f.add_filmed("Editor Screen", 0);
  auto other = f.add_filmed("Window Screen", 1, 1280, 720);
  f.frame();
  EXPECT_EQ(f.display->shown_screen(), shown.screen);
  EXPECT_EQ(f.display->steered_camera(), shown.camera);
  // Three times the display's 800 x 600. The other camera below keeps the size it was built with.
  EXPECT_EQ(shown.camera->get_component<engine::CameraComponent>()->get_dimension(),
            (std::array<std::uint32_t, 2>{2400, 1800}));
  EXPECT_EQ(other.camera->get_component<engine::CameraComponent>()->get_dimension(),
            (std::array<std::uint32_t, 2>{640, 480}));

  f.press(Key_code::W, true);
  f.frame();
  f.press(Key_code::W, false);
  // A plain pointer into the camera object, good for as long as the fixture's scene keeps it.
  auto* moved = shown.camera->find_component<engine::TranslationComponent>();
  EXPECT_NEAR(moved->translate.z, 0.3F, 1e-5F); // 0.1 s at 3 units a second along (0, 0, 1)
  // Exactly zero, since nothing may have touched the other camera.
  EXPECT_EQ(other.camera->find_component<engine::TranslationComponent>()->translate, glm::vec3(0.0F));

  // After a turn, W moves along the new front.
  f.press(Key_code::Left, true);
  f.frame();
  f.press(Key_code::Left, false);
  // One frame of 0.1 s turns by 0.05 radians, which is half a radian a second.
  EXPECT_NEAR(moved->rotate.y, 0.05F, 1e-6F);
  // A copy, because moved points at the live component that the next frame changes.
  const glm::vec3 start = moved->translate;
  f.press(Key_code::W, true);
  f.frame();
  f.press(Key_code::W, false);
  // The step is still 0.3 long but now splits by the turn: about 0.015 along x and 0.2996 along z.
  EXPECT_NEAR(moved->translate.x - start.x, 0.3F * std::sin(0.05F), 1e-5F);
  EXPECT_NEAR(moved->translate.z - start.z, 0.3F * std::cos(0.05F), 1e-5F);
}

// The keys fly the camera only while the display is the window under the pointer or focused and no pop-up is
// open: Control held elsewhere flies nothing, nor do the keys behind a modal pop-up with no field active.
TEST(ScreenDisplay, KeysFlyOnlyADisplayUnderThePointerOrFocusedWithNoPopUpOpen) {
  // The starting state of the windows and whether W and Left should move the camera in it.
  struct Case {
    const char* what;
    bool display_focused;
    bool pointer_over_display;
    bool modal_open;
    bool flies;
  };
  const Case cases[] = {
      {"focused", true, false, false, true},
      {"under the pointer, another window focused", false, true, false, true},
      {"another window focused and under the pointer", false, false, false, false},
      {"focused, a modal pop-up open", true, false, true, false},
      {"under the pointer, a modal pop-up open", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, so focus, an open pop-up or a moved camera cannot carry over
    // into the next.
    DisplayFixture f;
    auto shown = f.add_filmed("Editor Screen", 0);
    bool open_modal = false;
    auto others = [&] {
      // The display ends at x = 800, so this window lies clear of it and the pointer can be over
      // one without the other.
      ImGui::SetNextWindowPos(ImVec2(820, 0));
      ImGui::Begin("Elsewhere");
      ImGui::End();
      if (open_modal) {
        // Asked for once and then switched off, so the pop-up is not opened anew on every frame.
        // It is called at the same level as BeginPopupModal, as ImGui builds a pop-up's id from
        // where the call is made.
        ImGui::OpenPopup("Asking");
        open_modal = false;
      }
      if (ImGui::BeginPopupModal("Asking", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("A question");
        ImGui::EndPopup();
      }
    };
    // Both windows must have been drawn once before focus can be set on them by name.
    f.frame(others);
    f.frame([&] {
      others();
      ImGui::SetWindowFocus(c.display_focused ? "Screen Display" : "Elsewhere");
    });
    f.ui.io().MousePos = c.pointer_over_display ? ImVec2(400, 300) : ImVec2(900, 20);
    open_modal = c.modal_open;
    // The first frame opens the pop-up where the case wants one; the second lets hover and focus
    // catch up with it and with the moved pointer.
    f.frame(others);
    f.frame(others);
    auto* transform = shown.camera->find_component<engine::TranslationComponent>();
    // Held during both keys, so the cases that fly also show that Control by itself does not stop
    // the camera.
    f.press(Key_code::LeftControl, true);
    for (Key_code key : {Key_code::W, Key_code::Left}) {
      f.press(key, true);
      f.frame(others);
      f.press(key, false);
    }
    f.press(Key_code::LeftControl, false);
    // Movement and turning must both agree with the case, so blocking only one of them would fail.
    EXPECT_EQ(transform->translate.z > 0.0F, c.flies);
    EXPECT_EQ(transform->rotate.y > 0.0F, c.flies);
  }
}

// Ctrl+A in a name field selects its text; it must not fly the camera.
TEST(ScreenDisplay, KeysATextFieldTakesNeverFlyTheCamera) {
  DisplayFixture f;
  auto shown = f.add_filmed("Editor Screen", 0);
  char name[32] = "Cube";
  // Focus is asked for once; asking on every frame would keep taking it back.
  bool focus_field = true;
  auto name_window = [&] {
    ImGui::SetNextWindowPos(ImVec2(820, 0));
    ImGui::Begin("Elsewhere");
    if (focus_field) {
      // Applies to the widget that comes next, so it has to stand before InputText.
      ImGui::SetKeyboardFocusHere();
      focus_field = false;
    }
    ImGui::InputText("Name", name, sizeof name);
    ImGui::End();
  };
  // A focus request takes effect over the following frames, so several pass before the field
  // counts as active.
  for (int i = 0; i < 3; ++i) {
    f.frame(name_window);
  }
  // The rest proves nothing unless the field really has the keyboard, so the test stops here if it
  // does not.
  ASSERT_TRUE(f.ui.io().WantTextInput);
  auto* transform = shown.camera->find_component<engine::TranslationComponent>();
  f.press(Key_code::LeftControl, true);
  // A with Control is the field's own shortcut, while W and Left are keys that move or turn the
  // camera elsewhere in these tests.
  for (Key_code key : {Key_code::A, Key_code::W, Key_code::Left}) {
    f.press(key, true);
    f.frame(name_window);
    f.press(key, false);
    f.frame(name_window);
  }
  // Compared exactly, because an untouched transform is still at zero.
  EXPECT_EQ(transform->translate, glm::vec3(0.0F));
  EXPECT_EQ(transform->rotate, glm::vec3(0.0F));

  // Once the field lets go, W flies again over the display.
  ImGui::ClearActiveID();
  // The pointer goes over the display so that it may take keys again, even without focus.
  f.ui.io().MousePos = ImVec2(400, 300);
  f.frame(name_window);
  f.press(Key_code::W, true);
  f.frame(name_window);
  EXPECT_GT(transform->translate.z, 0.0F);
}

TEST(SceneCollect, WalksInPreOrderAndFindsTheFilmingCamera) {
  test::FakeBackendScope backend;
  engine::Scene scene{{}};
  auto group = scene.create_obj_named("group");
  auto camera_object = scene.create_obj_named("cam");
  auto camera = std::make_shared<engine::CameraComponent>(64, 64);
  camera_object->add_component(camera);
  auto screen_object = scene.create_obj_named("screen");
  auto screen = std::make_shared<engine::ScreenComponent>(64.0F, 64.0F);
  screen_object->add_component(screen);
  auto lone_screen = scene.create_obj_named("lone");
  // A screen with no pipe leading to it, for the case where no camera is found.
  lone_screen->add_component(std::make_shared<engine::ScreenComponent>(32.0F, 32.0F));
  scene.add_obj(group, nullptr);
  scene.add_obj(screen_object, group);
  scene.add_obj(lone_screen, nullptr);
  // Added last but under the group, so the walk meets it before the lone screen: group, screen,
  // cam, lone.
  scene.add_obj(camera_object, group);
  // Here the pipe sits on the camera's own object and not on a separate one as in add_filmed; the
  // lookup has to find the camera either way.
  camera_object->add_component(std::make_shared<engine::PipeComponent>(camera, screen));

  const auto screens = collect_screen_objects(scene);
  ASSERT_EQ(screens.size(), 2U);
  // Screens come in walk order, the group's child before the later root.
  EXPECT_EQ(screens[0], screen_object);
  EXPECT_EQ(screens[1], lone_screen);
  EXPECT_EQ(collect_camera_objects(scene), ObjectList{camera_object});
  EXPECT_EQ(collect_pipe_components(scene).size(), 1U);
  EXPECT_EQ(collect_components<engine::CameraComponent>(camera_object->component_service()).size(), 1U);
  // The pipe holds components, but what comes back is the object that owns the camera.
  EXPECT_EQ(find_pipe_camera(scene, screen_object), camera_object);
  // Neither a screen that no pipe reaches nor a null screen is an error; both give null.
  EXPECT_EQ(find_pipe_camera(scene, lone_screen), nullptr);
  EXPECT_EQ(find_pipe_camera(scene, nullptr), nullptr);
}

} // namespace
} // namespace ostrel::kelvo
