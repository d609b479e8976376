// The main window on the X display: the application's bring-up gives a window
// titled "Kelvo Editor" with the icon; the window service routes its close
// button and input; and the real program opens and closes through it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "backend/device/device_context.h"
#include "backend/graph/material_properties.h"
#include "backend/graph/primitive_meshes.h"
#include "base/image.h"
#include "engine/graphics_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/translation_component.h"
#include "platform/window/x11_window.h"
#include "resources/app_icon.h"
#include "support/x11_user.h"
#include "tests/app/app_log_capture.h"
#include "tests/app/program_session.h"

namespace {

using namespace ostrel;
using app_test::AppLogCapture;
using namespace program_test;

// _NET_WM_ICON's first entry (width, height, then ARGB pixels) as an RGBA image.
utils::Image icon_from_property(const std::vector<long>& entries) {
  if (entries.size() < 2) {
    return {};
  }
  const auto w = static_cast<std::uint64_t>(entries[0]), h = static_cast<std::uint64_t>(entries[1]);
  utils::Image image({w, h}, utils::pixel::rgba8);
  for (std::uint64_t i = 0; i < w * h && 2 + i < entries.size(); ++i) {
    const auto argb = static_cast<std::uint32_t>(entries[2 + i]);
    unsigned char* p = image.data.data() + 4 * i;
    p[0] = (argb >> 16) & 0xFF;
    p[1] = (argb >> 8) & 0xFF;
    p[2] = argb & 0xFF;
    p[3] = argb >> 24;
  }
  return image;
}

utils::Image decoded_icon() {
  const std::string png = kelvo::app_icon_png();
  return utils::load_image_from_memory(
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(png.data()), png.size()));
}

// The main window and its service over the renderer's backend, with an engine ticked by hand and
// no user interface, as the application brings them up.
struct WindowRig {
  WindowRig() {
    std::unique_ptr<backend::Backend> created = backend::create_backend();
    backend::Backend& made = *created;
    backend::set_backend(std::move(created));
    surface = std::make_unique<kelvo::PrimarySurfaceContext>(made);
    window_service = std::make_shared<kelvo::internal::WindowService>(*surface);
  }
  ~WindowRig() {
    engine.reset();
    window_service.reset();
    surface.reset();
    backend::reset_backend();
  }
  kelvo::PrimarySurfaceContext& get_surface() { return *surface; }
  kelvo::IWindowService& get_window_service() { return *window_service; }
  kelvo::EngineController& get_engine() { return *engine; }

  std::unique_ptr<kelvo::PrimarySurfaceContext> surface;
  std::shared_ptr<kelvo::IWindowService> window_service;
  std::unique_ptr<kelvo::EngineController> engine = std::make_unique<kelvo::EngineController>();
};

// A flat orange box of half extent 1 at `position`, lit by one white light, in `app`'s scene;
// the caller keeps its material.
std::shared_ptr<backend::Material> add_box(WindowRig& app, const glm::vec3& position) {
  backend::Backend& backend = *backend::get_backend();
  backend::Light& light = backend.renderer->light_service().create().object;
  light.color = glm::vec3(1.0f);
  light.shadow_enabled = false;
  const auto context = backend.device->create_immediate_context();
  auto object = app.get_engine().scene().create_obj_named("Box");
  object->add_component(std::make_shared<engine::GraphicsComponent>());
  auto material = std::make_shared<backend::Material>("default", "Box", 1);
  backend::material::set_ambient(material->properties, {1.0f, 0.5f, 0.0f, 1.0f});
  backend::material::set_diffuse(material->properties, {0.0f, 0.0f, 0.0f, 1.0f});
  backend::material::set_specular(material->properties, {0.0f, 0.0f, 0.0f, 1.0f});
  auto materials = std::make_shared<engine::MaterialComponent>();
  materials->materials() = {material};
  object->add_component(materials);
  auto mesh = std::make_shared<engine::MeshComponent>();
  mesh->meshes()->push_back(backend::make_box_mesh(*context, {1.0f, 1.0f, 1.0f}, {1, 1, 1}));
  object->add_component(mesh);
  auto transform = std::make_shared<engine::TranslationComponent>();
  transform->translate = position;
  object->add_component(transform);
  app.get_engine().scene().add_obj(object, nullptr);
  return material; // the scene holds it weakly
}

// The main window brought up in the program folder (where the shipped files are), its main loop
// ticked by hand.
class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(KELVO_TEST_BIN_DIR);
    app = std::make_unique<WindowRig>();
    std::filesystem::current_path(previous);
  }
  void TearDown() override {
    app.reset();
    EXPECT_EQ(backend::get_backend(), nullptr);
  }

  kelvo::IWindowService& service() { return app->get_window_service(); }
  backend::ISurfaceContext* surface() { return app->get_surface().screen->get_surface(); }
  ::Window xid() { return static_cast<platform::X11Window*>(surface()->native_window())->xid(); }

  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      app->get_engine().update();
      XSync(user.display(), False);
    }
  }
  // Ticks until `done` holds; false after 200 ticks.
  bool tick_until(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      tick();
      if (done()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  window_test::DisplayLock lock{"kelvo-main-window"};
  window_test::User user;
  AppLogCapture log;
  std::vector<std::shared_ptr<backend::Material>> materials;
  std::unique_ptr<WindowRig> app;
};

TEST_F(MainWindowTest, OpensTitledWithTheIcon) {
  EXPECT_EQ(surface(), nullptr); // the renderer opens it on its first frame
  EXPECT_FALSE(service().is_full_screen());
  tick(3);
  ASSERT_NE(surface(), nullptr);
  EXPECT_TRUE(log->has_line("Add Input callbacks"));
  EXPECT_EQ(title_of(user.display(), xid()), "Kelvo Editor");
  EXPECT_EQ(surface()->client_size(), (backend::SurfaceSize{800, 600}));
  EXPECT_EQ(service().input_handler(), app->get_surface().pipe);
  EXPECT_EQ(app->get_surface().pipe->get_camera_id(), app->get_surface().camera->id);
  EXPECT_EQ(app->get_surface().pipe->get_screen_id(), app->get_surface().screen->get_id());

  const utils::Image icon = icon_from_property(user.property(xid(), "_NET_WM_ICON"));
  const utils::Image expected = decoded_icon();
  EXPECT_EQ(icon.meta.size, expected.meta.size);
  EXPECT_EQ(icon.data, expected.data);

  ASSERT_TRUE(tick_until([&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(user.display(), xid(), &attributes);
    return attributes.map_state == IsViewable;
  }));
  // The main camera's picture is what the window shows: a box straight ahead in its middle.
  materials.push_back(add_box(*app, {0.0f, 0.0f, 8.0f}));
  utils::Image shot;
  const auto centre = [&] { return shot.data.data() + (300 * shot.meta.step + 400 * 4); };
  EXPECT_TRUE(tick_until([&] {
    shot = screenshot(user.display(), xid());
    return centre()[0] > 200 && centre()[1] > 80 && centre()[1] < 180 && centre()[2] < 40;
  })) << int(centre()[0])
      << " " << int(centre()[1]) << " " << int(centre()[2]);
  EXPECT_LT(shot.data[0] + shot.data[1] + shot.data[2], 30); // the corner shows the empty background
  utils::write_png(shot_path("main_window.png").string(), shot);
  utils::write_png(shot_path("main_window_icon.png").string(), icon);
}

TEST_F(MainWindowTest, CloseButtonGoesToTheCloseRequestAndTheWindowStays) {
  int a = 0, b = 0, closes = 0;
  service().set_window_callbacks({[&] { ++a; }, [&] { ++b; }, [&] { ++closes; }});
  tick(2);
  ASSERT_NE(surface(), nullptr);
  user.request_close(xid());
  ASSERT_TRUE(tick_until([&] { return closes > 0; }));
  tick(3);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(a + b, 0);
  EXPECT_EQ(log->line_count("Close Button Called"), 1u);
  EXPECT_EQ(windows_titled(user, "Kelvo Editor", getpid()), std::vector<::Window>{xid()});

  // With no close request the click is ignored, silently.
  service().set_window_callbacks({});
  user.request_close(xid());
  tick(10);
  EXPECT_EQ(log->line_count("Close Button Called"), 1u);
  EXPECT_EQ(surface()->is_closed(), 0u);
}

// Handlers set before the window exists get its first events; replacing them sends the next
// event to the new ones.
TEST_F(MainWindowTest, InputReachesTheHandlersSetAtTheTime) {
  std::vector<std::string> seen;
  backend::SurfaceInputcallbacks first;
  first.on_key = [&](input::Key_code, input::Key_action) { seen.push_back("first key"); };
  first.on_cursor = [&](double x, double y) {
    seen.push_back("first cursor " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  };
  service().set_input_callbacks(first);
  tick(2);
  ASSERT_NE(surface(), nullptr);
  ASSERT_TRUE(tick_until([&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(user.display(), xid(), &attributes);
    return attributes.map_state == IsViewable;
  }));
  user.send_keysym(xid(), XK_a, true);
  user.send_motion(xid(), 40, 30);
  ASSERT_TRUE(tick_until([&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"first key", "first cursor 40,30"}));

  backend::SurfaceInputcallbacks second;
  second.on_key = [&](input::Key_code, input::Key_action) { seen.push_back("second key"); };
  service().set_input_callbacks(second); // no cursor handler: motion is dropped
  user.send_motion(xid(), 50, 30);
  user.send_keysym(xid(), XK_a, false);
  ASSERT_TRUE(tick_until([&] { return seen.size() >= 3; }));
  tick(3);
  EXPECT_EQ(seen.back(), "second key");
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MainWindowTest, FullScreenSwitchesAndTheReportedSizeStays) {
  window_test::DisplayLock input("input"); // a full-screen window covers every other test's window
  service().set_full_screen(true);         // before the window exists: nothing happens
  EXPECT_FALSE(service().is_full_screen());
  tick(2);
  ASSERT_NE(surface(), nullptr);
  service().set_full_screen(true);
  service().set_full_screen(true);
  tick(3);
  EXPECT_TRUE(service().is_full_screen());
  EXPECT_EQ(service().window_size(), (utils::ImgSize{800, 600}));
  service().set_full_screen(false);
  tick(3);
  EXPECT_FALSE(service().is_full_screen());
  EXPECT_EQ(service().window_size(), (utils::ImgSize{800, 600}));
}

bool is_lit_cube(int r, int g, int b) { return r > 150 && g > 10 && g < 70 && b > 10 && b < 70; }
// The selected cube, seen through its green highlight.
bool is_highlight(int r, int g, int b) { return g > 60 && g < 200 && g > r + 10 && b < 60; }
// The gizmo draws its X handle green.
bool is_x_handle(int r, int g, int b) { return g > 200 && r < 60 && b < 60; }

// The real program with a fresh profile, as a presenter uses it: the window opens with its icon and shows the
// lit default scene in "Screen Display"; a click on the cube selects it and shows the gizmo; dragging the
// gizmo's X handle moves the cube; the close button asks first, and only "Yes" ends the program, with exit code
// 0, the tick average in the log and nothing written outside the profile folders.
TEST(Program, OpensTheEditorAndClosesOnlyWhenConfirmed) {
  window_test::DisplayLock lock("kelvo-main-window");
  // The test moves the display's one pointer and types and clicks through the server, as the input tests do.
  window_test::DisplayLock input("input");
  window_test::User user;
  const std::filesystem::path home = fresh_folder("kelvo-home");
  const std::filesystem::path program_folder = std::filesystem::path(KELVO_TEST_PROGRAM).parent_path();
  const auto program_files = files_under(program_folder);

  const std::string workspace = (home / "my talk" / "ws.wbrm").string(); // not there: the default scene stays
  Child child;
  const auto started = std::chrono::steady_clock::now();
  keep_window_size(home);
  ASSERT_TRUE(spawn(child, KELVO_TEST_PROGRAM, {workspace}, fresh_profile_env(home)));

  // The window with its title and icon; both are set before the program pumps its first events.
  std::vector<::Window> found;
  std::vector<long> icon;
  ASSERT_TRUE(wait_for([&] {
    found = windows_titled(user, "Kelvo Editor", child.pid);
    icon = found.size() == 1 ? user.property(found[0], "_NET_WM_ICON") : std::vector<long>{};
    return !icon.empty();
  })) << "no main window with an icon appeared";
  ASSERT_GE(icon.size(), 2u);
  EXPECT_EQ(icon[0], icon[1]);
  EXPECT_EQ(static_cast<std::size_t>(icon[0] * icon[1] + 2), icon.size());
  const ::Window window = found[0];

  // The standard layout tiles "Screen Display" top left, the camera-move widget right of it and the video
  // player below it; the pictures this test reads stay inside the display, away from the widgets' buttons.
  const std::array<int, 4> display_box{0, 50, 605, 425};

  // The lit cube in the middle of the screen display.
  const std::array<int, 4> scene_box{60, 80, 560, 420};
  utils::Image shot;
  const bool scene_shown = wait_for([&] {
    shot = screenshot(user.display(), window);
    return count_pixels(shot, scene_box, is_lit_cube) > 2000;
  });
  const auto first_frame = std::chrono::steady_clock::now();
  utils::write_png(shot_path("editor_start.png").string(), shot);
  ASSERT_TRUE(scene_shown) << "no lit scene in the screen display";
  std::printf("[ figures ] start to the scene shown: %.0f ms\n",
              std::chrono::duration<double, std::milli>(first_frame - started).count());
  const auto cube = centre_of(shot, scene_box, is_lit_cube);
  ASSERT_TRUE(cube);
  EXPECT_EQ(count_pixels(shot, display_box, is_highlight), 0);

  // A click on the cube (the picking button) selects it: the green outline and the gizmo.
  user.move_to(window, cube->first, cube->second);
  user.button(3, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  user.button(3, false);
  const bool selected = wait_for([&] {
    shot = screenshot(user.display(), window);
    return count_pixels(shot, scene_box, is_highlight) > 50 && count_pixels(shot, scene_box, is_x_handle) > 20;
  });
  utils::write_png(shot_path("editor_selected.png").string(), shot);
  ASSERT_TRUE(selected) << "the cube was not selected";

  // Dragging the X handle sideways moves the cube with it.
  const auto handle = centre_of(shot, scene_box, is_x_handle);
  const auto selected_cube = centre_of(shot, scene_box, is_highlight);
  ASSERT_TRUE(handle && selected_cube);
  // The handle under the pointer is drawn white over its green: the time until a screenshot shows that is
  // how slowly this machine draws now, and sets the pauses that put the press and each move in frames of
  // their own (a loaded machine with a software GPU takes far longer than a quiet one).
  const int handle_green = count_pixels(shot, scene_box, is_x_handle);
  const auto hover_asked = std::chrono::steady_clock::now();
  user.move_to(window, handle->first, handle->second);
  ASSERT_TRUE(wait_for([&] {
    shot = screenshot(user.display(), window);
    return count_pixels(shot, scene_box, is_x_handle) < handle_green / 2;
  })) << "the handle under the pointer was not highlighted";
  const auto frame = std::max(std::chrono::milliseconds(100), 3 * std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                      std::chrono::steady_clock::now() - hover_asked));
  const auto cube_moved = [&] {
    shot = screenshot(user.display(), window);
    const auto now = centre_of(shot, scene_box, is_highlight);
    return now && std::abs(now->first - selected_cube->first) > 5 && std::abs(now->second - selected_cube->second) < 10;
  };
  user.button(1, true);
  std::this_thread::sleep_for(5 * frame);
  for (int step = 1; step <= 4; ++step) {
    user.move_to(window, handle->first - 3 * step, handle->second);
    std::this_thread::sleep_for(2 * frame);
  }
  // Released once the drag is seen, so that the release cannot come in the frame of the last move.
  const bool dragged = wait_for(cube_moved);
  user.button(1, false);
  const bool moved = dragged && wait_for(cube_moved);
  utils::write_png(shot_path("editor_moved.png").string(), shot);
  ASSERT_TRUE(moved) << "the cube did not move";

  // W flies the camera forward (the display has the focus since the drag): the cube grows.
  const int cube_before = count_pixels(shot, scene_box, is_highlight);
  user.focus(window);
  // Held until the cube has grown: a loaded machine draws few frames while the key is down.
  user.key(XK_w, true);
  const bool closer = wait_for([&] {
    shot = screenshot(user.display(), window);
    return count_pixels(shot, display_box, is_highlight) > cube_before * 6 / 5;
  });
  user.key(XK_w, false);
  utils::write_png(shot_path("editor_flown.png").string(), shot);
  EXPECT_TRUE(closer) << "W did not fly the camera";

  // The close button asks; "No" keeps the editor running, "Yes" ends it.
  const auto click = [&](int x, int y) {
    user.move_to(window, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    user.button(1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    user.button(1, false);
  };
  // The confirmation's two buttons, "Yes" left of "No", as points inside each.
  const auto ask_to_close = [&]() -> std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> {
    user.request_close(window);
    std::optional<std::pair<int, int>> buttons;
    if (!wait_for([&] {
          shot = screenshot(user.display(), window);
          buttons = centre_of(shot, display_box, is_button);
          return buttons && count_pixels(shot, display_box, is_button) > 400;
        })) {
      return std::nullopt;
    }
    const int y = buttons->second;
    int left = display_box[0], right = display_box[2] - 1;
    while (left < display_box[2] && count_pixels(shot, {left, y - 2, left + 1, y + 2}, is_button) == 0) {
      ++left;
    }
    while (right > 0 && count_pixels(shot, {right, y - 2, right + 1, y + 2}, is_button) == 0) {
      --right;
    }
    return std::make_pair(std::make_pair(left + 12, y), std::make_pair(right - 12, y));
  };
  auto buttons = ask_to_close();
  ASSERT_TRUE(buttons) << "no close confirmation";
  utils::write_png(shot_path("editor_close_asked.png").string(), shot);
  click(buttons->second.first, buttons->second.second); // "No"
  ASSERT_TRUE(wait_for([&] {
    shot = screenshot(user.display(), window);
    return count_pixels(shot, display_box, is_button) < 100;
  })) << "the confirmation stayed after No";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(waitpid(child.pid, &child.status, WNOHANG), 0) << "the program ended on No";

  buttons = ask_to_close();
  ASSERT_TRUE(buttons) << "no close confirmation the second time";
  EXPECT_EQ(waitpid(child.pid, &child.status, WNOHANG), 0) << "the program ended without asking";
  click(buttons->first.first, buttons->first.second); // "Yes"
  ASSERT_TRUE(child.wait()) << "the program did not end after Yes";
  EXPECT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
  EXPECT_TRUE(windows_titled(user, "Kelvo Editor", child.pid).empty());

  const std::string log = read_text(log_file(home));
  for (const std::string& line :
       {std::string("[Kelvo] [info] Application Loader Start"), "[Kelvo] [info] Workspace Path " + workspace,
        std::string("[Kelvo] [info] Add Input callbacks"), std::string("[Kelvo] [info] Load Widgets Done"),
        std::string("[Kelvo] [info] Close Button Called"), std::string("[Kelvo] [info] Application Close"),
        std::string("[engine] [info] Average Duration")}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }

  // Written: only the profile folders (configuration and desktop data) under the fresh home.
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    const auto name = entry.path().filename();
    EXPECT_TRUE(name == "config" || name == "Desktop") << entry.path();
  }
  // The user-interface pass dumps its font atlas beside the program by design; nothing else is written there.
  auto written = files_under(program_folder);
  auto before = program_files;
  for (auto* files : {&written, &before}) {
    std::erase_if(*files, [](const auto& entry) {
      const auto name = entry.first.filename();
      return name == "Font_img.png" || name == "Font_img_2.png";
    });
  }
  EXPECT_EQ(written, before) << "the program wrote beside itself";
  std::filesystem::remove_all(home);
}

// Started where no X display can be opened, the program says so on one line of its error output, naming
// DISPLAY, and ends with a failure status instead of running on unseen.
TEST(Program, WithoutADisplaySaysSoOnOneLineAndEnds) {
  const std::filesystem::path home = fresh_folder("kelvo-home");
  const std::filesystem::path error_file = home / "stderr.txt";
  struct Case {
    const char* name;
    std::string display; // empty: unset
  };
  // A display number no server listens on: the X socket folder has no such entry.
  const Case cases[] = {{"unset", ""}, {"no server there", ":4711"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.string() + "' XDG_CONFIG_HOME='" +
                          (home / "config").string() + "' XDG_DESKTOP_DIR='" + (home / "Desktop").string() +
                          "' SDL_AUDIODRIVER=dummy LSAN_OPTIONS=detect_leaks=0";
    if (!c.display.empty()) {
      command += " DISPLAY=" + c.display;
    }
    command += " timeout -k 5 90 '" + std::string(KELVO_TEST_PROGRAM) + "' >/dev/null 2>'" + error_file.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 124) << "still running after 90 s";
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string error = read_text(error_file);
    std::printf("[ figures ] %s: exit %d, stderr: %s", c.name, WEXITSTATUS(status), error.c_str());
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_NE(error.find("DISPLAY"), std::string::npos) << error;
  }
  std::filesystem::remove_all(home);
}

// One editor writes a profile: a second one started with it says which process holds it and ends before it
// writes anything there; once the first is gone, the profile is free.
TEST(Program, ASecondEditorOnTheSameProfileIsRefused) {
  const std::filesystem::path home = fresh_folder("kelvo-home");
  const std::filesystem::path profile = home / "config" / ".kelvoeditor";
  std::filesystem::create_directories(profile);
  const std::filesystem::path error_file = home / "stderr.txt";
  {
    const auto held = kelvo::ProfileLock::take(profile.string());
    ASSERT_TRUE(held);
    try {
      (void)kelvo::ProfileLock::take(profile.string());
      ADD_FAILURE() << "a second lock on one profile was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("(process " + std::to_string(::getpid()) + ")"), std::string::npos)
          << e.what();
    }
    // The real program, started under a display or none: the lock comes first.
    const std::string command = "env HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / "config").string() +
                                "' XDG_DESKTOP_DIR='" + (home / "Desktop").string() +
                                "' SDL_AUDIODRIVER=dummy LSAN_OPTIONS=detect_leaks=0 timeout -k 5 90 '" +
                                std::string(KELVO_TEST_PROGRAM) + "' >/dev/null 2>'" + error_file.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string error = read_text(error_file);
    EXPECT_NE(error.find("Another Kelvo Editor (process " + std::to_string(::getpid()) + ") is using the profile " +
                         profile.string()),
              std::string::npos)
        << error;
    EXPECT_FALSE(std::filesystem::exists(log_file(home))) << "the refused editor wrote the profile's log";
  }
  EXPECT_TRUE(kelvo::ProfileLock::take(profile.string()));
  std::filesystem::remove_all(home);
}

} // namespace
