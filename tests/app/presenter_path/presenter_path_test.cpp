// A presenter's evening with the real program, driven through the X server as a keyboard and mouse: build a
// small show, present and record it, save it through the pop-ups, quit, and find it all again on the next start.
// Positions come from the editor's fixed layout at its 800x600 window; each step waits on what the picture
// shows before the next one, and leaves its screenshot behind.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "support/own_x_server.h"
#include "support/x11_user.h"
#include "tests/app/program_session.h"

namespace {

using namespace program_test;
namespace fs = std::filesystem;

bool is_gray(int r, int g, int b, int lo, int hi) { return r == g && g == b && r >= lo && r <= hi; }
// The row under the pointer in an open menu or list.
bool is_hover(int r, int g, int b) { return is_gray(r, g, b, 44, 58); }
// The editor's background under a modal pop-up's dimming.
bool is_dimmed(int r, int g, int b) { return is_gray(r, g, b, 80, 100); }
// A pop-up's or menu's edge; the docked windows' edges are a shade darker.
bool is_popup_border(int r, int g, int b) { return r >= 61 && r <= 63 && g == r && b == r + 1; }
// Selected text in a field.
bool is_selection(int r, int g, int b) { return r > 45 && r < 70 && g > r && b > r + 35 && b < 130; }
bool is_text(int r, int g, int b) { return is_gray(r, g, b, 190, 255) || (r > 190 && g > 190 && b > 190); }
// The generated clip through the default material's red.
bool is_dark_stripe(int r, int g, int b) { return r < 70 && g < 40 && b < 40; }
bool is_bright_red(int r, int g, int b) { return r > 150 && g < 90 && b < 90; }
bool is_lit_cube(int r, int g, int b) { return r > 150 && g > 10 && g < 70 && b > 10 && b < 70; }
// The selected object seen through its green highlight.
bool is_highlight(int r, int g, int b) { return g > 60 && g < 200 && g > r + 10 && b < 60; }
// Anything brighter than the editor's dark backgrounds.
bool is_lit(int r, int g, int b) { return std::max({r, g, b}) > 40; }
// A ticked check box's mark.
bool is_tick(int r, int g, int b) { return b > 120 && b > r + 60 && b > g + 40; }

// Width over height of the lit cube's face, the box around its pixels right of `from_x` (the gizmo's red arrow
// may stand left of it): the camera looks at the cube's front straight on, so the face is square wherever its
// picture is not stretched. 0 without it.
double face_shape(const img::Image& picture, int from_x = 0) {
  const auto w = static_cast<int>(picture.meta.size.width);
  const auto h = static_cast<int>(picture.meta.size.height);
  int left = w, right = -1, top = h, bottom = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = from_x; x < w; ++x) {
      const unsigned char* p = picture.data.data() + y * picture.meta.step + x * 4;
      if (is_lit_cube(p[0], p[1], p[2])) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  return right < left ? 0.0 : static_cast<double>(right - left + 1) / static_cast<double>(bottom - top + 1);
}

// The output of `command` run by the shell; empty when it failed.
std::string shell_output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) {
    return out;
  }
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
    out.append(buffer, n);
  }
  return out;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The program's main window and the user in front of it.
class Session {
public:
  // Without `chooser` the program finds no file chooser: its search path is `bin` alone, and it has no session bus.
  Session(window_test::User& user, const fs::path& home, const fs::path& bin, std::string workspace,
          bool chooser = true, const std::optional<fs::path>& errors = {})
      : user_(user), home_(home) {
    keep_window_size(home);
    std::vector<std::string> env = fresh_profile_env(home, bin);
    if (!chooser) {
      for (std::string& entry : env) {
        if (entry.rfind("PATH=", 0) == 0) {
          entry = "PATH=" + bin.string();
        }
      }
    }
    started_ = spawn(child_, KELVO_TEST_PROGRAM, {std::move(workspace)}, env, errors);
  }

  // Waits for its window (not one of another program's) and the lit scene in it.
  bool open(const PixelTest& scene) {
    if (!started_) {
      return false;
    }
    if (!wait_for(
            [&] {
              const auto found = windows_titled(user_, "Kelvo Editor", child_.pid);
              window_ = found.empty() ? 0 : found.front();
              return window_ != 0;
            },
            std::chrono::seconds(40))) {
      return false;
    }
    return until([&] { return count_pixels(shot_, {0, 50, 605, 425}, scene) > 1500; }, 40);
  }

  ::Window window() const { return window_; }
  const img::Image& shot() const { return shot_; }
  Child& child() { return child_; }

  // Takes screenshots until `done` holds of the latest; false after `seconds`, with the last one kept
  // to show what was there instead.
  bool until(const std::function<bool()>& done, int seconds = 20) {
    const bool held = wait_for(
        [&] {
          shot_ = screenshot(user_.display(), window_);
          return done();
        },
        std::chrono::seconds(seconds));
    if (!held) {
      save("path_timed_out_" + std::to_string(++timeouts_) + ".png");
    }
    return held;
  }
  int count(std::array<int, 4> box, const PixelTest& test) const { return count_pixels(shot_, box, test); }
  void save(const std::string& name) const { img::write_png(shot_path(name).string(), shot_); }

  // Slowly, so that the move, the press and the release land in frames of their own on a software GPU.
  void move(int x, int y) {
    user_.move_to(window_, x, y);
    pause(150);
  }
  void click(int x, int y) {
    move(x, y);
    user_.button(1, true);
    pause(150);
    user_.button(1, false);
    pause(100);
  }
  // Clicks (x, y) until `done` holds, three times at most: a click that lands in the frame a pop-up opens
  // or closes in can go unseen.
  bool click_until(int x, int y, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      click(x, y);
      if (until(done, 5)) {
        return true;
      }
    }
    return false;
  }
  // Clicks the button at (x, y) that asks the desktop's chooser, until the chooser was asked and the field
  // in `box` shows a new answer.
  template <typename Chooser> bool choose(int x, int y, std::array<int, 4> box, const Chooser& chooser) {
    const std::size_t asked = chooser.calls();
    const int before = count(box, is_text);
    return click_until(x, y, [&] { return chooser.calls() > asked && count(box, is_text) != before; });
  }
  // Types `text` into the field at (x, y) whose text shows inside `box`; true once it shows there. A second
  // try selects what the first one left first, so the text replaces it instead of adding to it.
  bool type_into(int x, int y, std::array<int, 4> box, const std::string& text) {
    // Thin letters such as in "show" light fewer than 8 pixels each.
    const auto shown = [&] { return count(box, is_text) > 5 * static_cast<int>(text.size()); };
    for (int attempt = 0; attempt < 2; ++attempt) {
      click(x, y);
      if (attempt > 0) {
        user_.key(XK_Control_L, true);
        pause(100);
        press(XK_a);
        user_.key(XK_Control_L, false);
        pause(100);
      }
      type(text);
      if (until(shown, 5)) {
        return true;
      }
    }
    return false;
  }
  // Opens the drag value at (x, y) for typing with a double-click whose two clicks reach the program in two
  // frames far apart: the program is stopped between the clicks, as a frame of half a second on a loaded machine
  // holds it, so that it reads the second click long after it was made. True once the value shows selected.
  // The field's text, selected once it opens, starts at `text_x` (left-aligned text: its left edge).
  bool double_click_split(int x, int y, std::optional<int> text_x = std::nullopt) {
    const int sx = text_x.value_or(x);
    const auto opened = [&] { return count({sx - 18, y - 9, sx + 18, y + 9}, is_selection) > 30; };
    for (int attempt = 0; attempt < 3; ++attempt) {
      move(x, y);
      user_.button(1, true);
      pause(40);
      user_.button(1, false);
      // Read and drawn before the stop.
      pause(150);
      kill(child_.pid, SIGSTOP);
      user_.button(1, true);
      pause(40);
      user_.button(1, false);
      pause(500);
      kill(child_.pid, SIGCONT);
      if (until(opened, 4)) {
        return true;
      }
      press(XK_Escape);
    }
    return false;
  }
  // Turns the mouse wheel over (x, y): `notches` down, or up when negative.
  void scroll(int x, int y, int notches) {
    move(x, y);
    for (int i = 0; i < std::abs(notches); ++i) {
      user_.button(notches > 0 ? 5 : 4, true);
      pause(60);
      user_.button(notches > 0 ? 5 : 4, false);
      pause(100);
    }
  }
  void press(KeySym key) {
    user_.key(key, true);
    pause(70);
    user_.key(key, false);
    pause(70);
  }
  // Lower-case letters, digits, dots and slashes.
  void type(const std::string& text) {
    for (const char c : text) {
      press(c == '.' ? XK_period : c == '/' ? XK_slash : static_cast<KeySym>(c));
    }
  }
  // Opens the menu bar's menu at `x` and points at its row at `y`; true once the row shows it is under
  // the pointer.
  bool menu_row(int x, int y, int row_x) {
    // A click that lands in the frame a pop-up closes in can go unseen: the title is clicked again then.
    bool opened = false;
    for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
      click(x, 12);
      opened = until([&] { return menu_open(x); }, 12);
    }
    if (!opened) {
      return false;
    }
    move(row_x, y);
    return until([&] { return count({row_x - 40, y - 6, row_x + 40, y + 6}, is_hover) > 150; }, 10);
  }
  // Clicks the row of the menu opened at `x`; true once the menu has closed.
  bool pick(int x, int y, int menu_x) {
    click(x, y);
    return until([&] { return !menu_open(menu_x); }, 10);
  }
  // The left edge of the menu opened from the title at `x`, below the bar.
  bool menu_open(int x) const { return count({x - 110, 30, x, 80}, is_popup_border) > 40; }
  // Points at a sub-menu's row: sideways along the parent row first, so the sub-menu stays open.
  bool submenu_row(int parent_y, int x, int y) {
    move(x, parent_y);
    move(x, y);
    return until([&] { return count({x - 30, y - 6, x + 30, y + 6}, is_hover) > 120; }, 10);
  }
  // The text of the open Presentation menu's recording row (at y 195), told by its width against the row
  // "Stop Presentation" (at y 138, 17 letters of the fixed-width font): "Start Recording" has 15 letters,
  // "Stop Recording" 14; empty when neither fits.
  std::string recording_row() const {
    const auto text_width = [&](int y) {
      int left = 0, right = -1;
      for (int x = 150; x < 560; ++x) {
        if (count({x, y - 6, x + 1, y + 6}, is_text) > 0) {
          left = right < 0 ? x : left;
          right = x;
        }
      }
      return right - left + 1;
    };
    const double letters = 17.0 * text_width(195) / text_width(138);
    std::printf("[ figures ] recording row: %.2f letters\n", letters);
    return std::abs(letters - 15) < 0.45 ? "Start Recording" : std::abs(letters - 14) < 0.45 ? "Stop Recording" : "";
  }
  bool modal_shown() {
    return until([&] { return count({180, 55, 600, 140}, is_dimmed) > 10000; });
  }
  bool modal_gone() {
    return until([&] { return count({180, 55, 600, 140}, is_dimmed) < 100; });
  }

  static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Fills in the open recording pop-up (a folder from the chooser, the file `name`, the 720p profile), leaves
  // its picture as `shot` and starts the recording; empty once the pop-up has closed, else what went wrong.
  template <typename Chooser>
  std::string start_recording(const Chooser& chooser, const std::string& name, const std::string& shot) {
    if (!choose(152, 239, {95, 265, 585, 285}, chooser)) {
      return "the chooser's folder did not arrive";
    }
    return finish_recording_setup(name, shot);
  }
  // The same without a chooser: "Choose Location" shows the box that says so over the pop-up, which is back after
  // its OK; the folder is typed into its field instead. The box's picture is left as `box_shot`.
  std::string start_recording_typed(const fs::path& folder, const std::string& name, const std::string& box_shot,
                                    const std::string& shot) {
    // The pop-up's "Create Stream", dimmed under the box over it, where the box's OK is the one button left.
    constexpr std::array<int, 4> create_button{95, 415, 210, 435};
    std::optional<std::pair<int, int>> ok;
    const bool boxed = click_until(152, 239, [&] {
      ok = centre_of(shot_, {0, 20, 800, 600}, is_button);
      return ok && count(create_button, is_button) < 100;
    });
    save(box_shot);
    if (!boxed) {
      return "no box saying there is no chooser over the recording pop-up";
    }
    if (!click_until(ok->first, ok->second, [&] { return count(create_button, is_button) > 1000; })) {
      return "the recording pop-up did not come back after the box";
    }
    if (!type_into(300, 275, {95, 265, 585, 285}, folder.string())) {
      return "the folder was not typed";
    }
    return finish_recording_setup(name, shot);
  }
  // The file `name`, the 720p profile, the picture as `shot`, and the recording started.
  std::string finish_recording_setup(const std::string& name, const std::string& shot) {
    if (!type_into(215, 309, {92, 300, 340, 320}, name)) {
      return "no file name";
    }
    if (!click_until(331, 349, [&] { return count({95, 375, 340, 455}, is_text) > 400; })) {
      return "no video profiles";
    }
    move(190, 424);
    if (!until([&] { return count({95, 417, 340, 431}, is_hover) > 1500; })) {
      return "no 720p row";
    }
    if (!click_until(190, 424, [&] { return count({95, 417, 340, 431}, is_hover) < 100; })) {
      return "the profile list stayed open";
    }
    save(shot);
    if (!click_until(152, 425, [&] { return count({180, 55, 600, 140}, is_dimmed) < 100; })) {
      return "the recording pop-up stayed";
    }
    return "";
  }

  // File, Save: the folder from the chooser and the name `name`, with the filled pop-up left as `shot`; empty once
  // the pop-up has closed, else what went wrong.
  template <typename Chooser>
  std::string save_show(const Chooser& chooser, const std::string& name, const std::string& shot) {
    if (!menu_row(32, 66, 40) || !pick(40, 66, 32)) {
      return "no File menu";
    }
    if (!modal_shown()) {
      return "no save pop-up";
    }
    if (!choose(156, 259, {95, 285, 590, 305}, chooser)) {
      return "the chooser's folder did not arrive";
    }
    if (!type_into(220, 329, {95, 320, 345, 340}, name)) {
      return "no workspace name";
    }
    save(shot);
    if (!click_until(131, 365, [&] { return count({180, 55, 600, 140}, is_dimmed) < 100; })) {
      return "the save pop-up stayed";
    }
    return "";
  }

  // File, Close and the confirmation's "Yes": the program ends by itself, with exit code 0.
  bool quit() {
    if (!menu_row(32, 150, 40) || !pick(40, 150, 32)) {
      return false;
    }
    if (!modal_shown()) {
      return false;
    }
    std::optional<std::pair<int, int>> buttons;
    until([&] {
      buttons = centre_of(shot_, {180, 250, 600, 360}, is_button);
      return buttons.has_value();
    });
    if (!buttons) {
      return false;
    }
    // "Yes" is the left one.
    int left = 180;
    while (left < 600 && count({left, buttons->second - 2, left + 1, buttons->second + 2}, is_button) == 0) {
      ++left;
    }
    click(left + 12, buttons->second);
    return child_.wait(std::chrono::seconds(40)) && WIFEXITED(child_.status) && WEXITSTATUS(child_.status) == 0;
  }

private:
  window_test::User& user_;
  fs::path home_;
  Child child_;
  bool started_ = false;
  ::Window window_ = 0;
  img::Image shot_;
  int timeouts_ = 0;
};

// The test's folder: the fresh profile, the chooser stand-in, the shows and the recordings.
struct Folder {
  explicit Folder(bool with_clip = true, bool with_chooser = true) : root(fresh_folder("kelvo-path")) {
    fs::create_directories(home);
    fs::create_directories(bin);
    fs::create_directories(shows);
    fs::create_directories(recordings);
    // The desktop's file chooser as a program on PATH: it notes how it was asked and answers the path
    // the test has put up.
    if (with_chooser) {
      std::ofstream script(bin / "zenity");
      script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " << quoted(root / "chooser-calls") << "\ncat "
             << quoted(root / "chooser-answer") << "\n";
      script.close();
      fs::permissions(bin / "zenity", fs::perms::owner_all);
    }
    // Over before the second session ends, which looks at its end.
    made_clip = with_clip && std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t " +
                                          std::to_string(clip_seconds) + " -pix_fmt yuv420p " + quoted(clip))
                                             .c_str()) == 0;
  }
  ~Folder() {
    if (!::testing::Test::HasFailure()) {
      fs::remove_all(root);
    }
  }
  void answer(const fs::path& path) const { std::ofstream(root / "chooser-answer") << path.string() << "\n"; }
  std::size_t calls() const {
    const std::string text = read_text(root / "chooser-calls");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  fs::path root;
  fs::path home = root / "home";
  fs::path bin = root / "bin";
  fs::path shows = root / "shows";
  fs::path recordings = root / "recordings";
  fs::path clip = root / "clip.mp4";
  static constexpr int clip_seconds = 20;
  bool made_clip = false;
};

// The standard layout's camera-move widget: the new point's name, its button, and the first point's row.
constexpr int point_name_x = 700, point_name_y = 364;
constexpr int add_point_x = 698, add_point_y = 395;
constexpr std::array<int, 4> first_point_row{618, 414, 662, 446};
// The creator layout's scene graph and object properties.
constexpr int scene_arrow_x = 29, scene_arrow_y = 70;
constexpr int translation_x = 636, translation_y = 197;
constexpr int position_x = 700, position_y = 248, position_text_x = 648;

TEST(PresenterPath, BuildsPresentsRecordsSavesAndFindsTheShowAgain) {
  window_test::DisplayLock lock("kelvo-main-window");
  // The test moves the display's one pointer and types and clicks through the server, as the input tests do.
  window_test::DisplayLock input("input");
  window_test::User user;
  Folder folder;
  ASSERT_TRUE(folder.made_clip) << "ffmpeg did not make the clip";
  const fs::path show = folder.shows / "mytalk";
  const fs::path workspace = show / "mytalk.wbrm";
  const fs::path recording = folder.recordings / "talk.mp4";
  const auto begun = std::chrono::steady_clock::now();
  double recorded_for = 0; // seconds from the file's appearance to the stop

  {
    Session editor(user, folder.home, folder.bin, (folder.home / "none" / "ws.wbrm").string());
    ASSERT_TRUE(editor.open(is_lit_cube)) << "the editor did not show its scene";
    editor.save("path_01_start.png");

    // A camera point named "stage" from where the main camera stands.
    ASSERT_TRUE(editor.type_into(point_name_x, point_name_y, {622, 354, 786, 374}, "stage")) << "no point name";
    const bool point_added =
        editor.click_until(add_point_x, add_point_y, [&] { return editor.count(first_point_row, is_button) > 300; });
    editor.save("path_02_camera_point.png");
    ASSERT_TRUE(point_added) << "no camera point row";

    // Create, Primitives, Sphere.
    ASSERT_TRUE(editor.menu_row(147, 45, 160)) << "no Create menu";
    ASSERT_TRUE(editor.submenu_row(45, 300, 66)) << "no Primitives menu";
    ASSERT_TRUE(editor.pick(300, 66, 147)) << "the menu stayed open";

    // The creator layout shows the scene graph and the object's properties.
    ASSERT_TRUE(editor.menu_row(86, 66, 92)) << "no View menu";
    ASSERT_TRUE(editor.submenu_row(66, 200, 87)) << "no Layout menu";
    ASSERT_TRUE(editor.pick(200, 87, 86)) << "the menu stayed open";
    ASSERT_TRUE(editor.click_until(scene_arrow_x, scene_arrow_y, [&] {
      return editor.count({60, 186, 120, 206}, is_text) > 40;
    })) << "no scene rows";
    // The sphere is the newest object, the sixth row under the scene; selected, it shows its highlight.
    ASSERT_TRUE(editor.click_until(89, 196, [&] {
      return editor.count({180, 55, 600, 420}, is_highlight) > 100;
    })) << "the sphere was not selected";
    const auto inside_cube = centre_of(editor.shot(), {180, 55, 600, 420}, is_highlight);
    editor.save("path_03_sphere_selected.png");

    // Its position, typed: three units along X puts it beside the cube instead of inside it.
    ASSERT_TRUE(editor.click_until(translation_x, translation_y, [&] {
      return editor.count({619, 211, 662, 224}, is_text) > 25;
    })) << "no position fields";
    editor.save("path_03b_position_fields.png");
    ASSERT_TRUE(editor.double_click_split(position_x, position_y, position_text_x))
        << "the position did not open for typing";
    editor.type("3");
    editor.press(XK_Return);
    ASSERT_TRUE(editor.until([&] {
      const auto now = centre_of(editor.shot(), {180, 55, 600, 420}, is_highlight);
      return now && inside_cube && now->first < inside_cube->first - 60;
    })) << "the sphere did not move";
    editor.save("path_04_sphere_moved.png");

    // The video player's import: File Source, the clip from the chooser, and the sphere plays it.
    folder.answer(folder.clip);
    ASSERT_TRUE(editor.click_until(218, 508, [&] {
      return editor.count({225, 484, 390, 590}, is_text) > 400;
    })) << "no source list";
    editor.move(269, 493);
    ASSERT_TRUE(editor.until([&] { return editor.count({225, 486, 390, 500}, is_hover) > 800; })) << "no file source";
    ASSERT_TRUE(editor.click_until(269, 493, [&] {
      return editor.count({180, 55, 600, 140}, is_dimmed) > 10000;
    })) << "no file pop-up";
    ASSERT_TRUE(editor.choose(300, 279, {222, 305, 476, 325}, folder)) << "the chooser's file did not arrive";
    ASSERT_TRUE(editor.click_until(260, 345, [&] {
      return editor.count({180, 55, 600, 140}, is_dimmed) < 100;
    })) << "the file pop-up stayed";
    // The primitives share one material, but the clip goes on the sphere only: the cube's face keeps its plain
    // lit red, without the dark stripes the clip's colour bars make through that red.
    constexpr std::array<int, 4> cube_face{368, 275, 416, 322};
    const bool playing = editor.until([&] { return editor.count({190, 530, 460, 548}, is_text) > 30; });
    Session::pause(2000);
    editor.until([] { return true; });
    editor.save("path_05_video_on_sphere.png");
    ASSERT_TRUE(playing) << "the clip does not play on the sphere";
    EXPECT_LT(editor.count(cube_face, is_dark_stripe), 100) << "the clip shows on the cube too";
    EXPECT_GT(editor.count(cube_face, is_lit_cube), 600) << "the cube lost its red";

    // Its video filters: the chroma key from the plug-in list, below the player's buttons.
    editor.scroll(530, 560, 3);
    ASSERT_TRUE(editor.until([&] {
      return editor.count({190, 530, 345, 550}, is_button) > 1500;
    })) << "no filter button";
    ASSERT_TRUE(editor.click_until(266, 540, [&] {
      return editor.count({272, 528, 418, 594}, is_text) > 300;
    })) << "no filter list";
    editor.move(342, 577);
    ASSERT_TRUE(editor.until([&] { return editor.count({272, 570, 418, 584}, is_hover) > 800; })) << "no chroma key";
    ASSERT_TRUE(editor.click_until(342, 577, [&] { return editor.count({272, 528, 418, 594}, is_hover) < 50; }));
    editor.save("path_06_chroma_key.png");
    editor.scroll(530, 560, -5);

    // Presentation, Present to Window, at 800x600; the desktop puts the new window beside the editor.
    ASSERT_TRUE(editor.menu_row(280, 117, 250)) << "no Presentation menu";
    ASSERT_TRUE(editor.pick(250, 117, 280));
    ASSERT_TRUE(editor.modal_shown()) << "no presentation window pop-up";
    ASSERT_TRUE(editor.click_until(453, 294, [&] {
      return editor.count({212, 400, 440, 422}, [](int r, int g, int b) { return is_gray(r, g, b, 20, 40); }) > 2000;
    })) << "no window sizes";
    editor.move(267, 411);
    ASSERT_TRUE(editor.until([&] { return editor.count({215, 403, 440, 419}, is_hover) > 1500; })) << "no 800x600 row";
    ASSERT_TRUE(editor.click_until(267, 411, [&] {
      return editor.count({215, 403, 440, 419}, is_dimmed) > 1500;
    })) << "the size list stayed open";
    editor.save("path_07_presentation_size.png");
    ::Window presentation = 0;
    ASSERT_TRUE(editor.click_until(290, 330, [&] {
      const auto found = windows_titled(user, "Presentation Window", editor.child().pid);
      presentation = found.size() == 1 ? found[0] : 0;
      return presentation != 0;
    })) << "no presentation window";
    XMoveWindow(user.display(), presentation, 820, 0);
    XSync(user.display(), False);
    img::Image presented;
    ASSERT_TRUE(wait_for([&] {
      presented = screenshot(user.display(), presentation);
      return presented.meta.size.width == 800 && presented.meta.size.height == 600 &&
             count_pixels(presented, {0, 0, 800, 600}, is_bright_red) > 3000;
    })) << "the presentation window does not show the scene";
    img::write_png(shot_path("path_08_presentation_window.png").string(), presented);
    // The sphere is still selected: its tint is on the editor's Screen Display, never in what the audience sees.
    const int tinted = count_pixels(presented, {0, 0, 800, 600}, is_highlight);
    std::printf("[ figures ] selection tint pixels in the presentation window: %d\n", tinted);
    EXPECT_LT(tinted, 50) << "the selection tint is in the presentation window";
    EXPECT_TRUE(editor.until([&] {
      return editor.count({180, 55, 600, 420}, is_highlight) > 100;
    })) << "the Screen Display lost the selection tint";
    // The window is 4:3, the picture 16:9: fitted on black, not stretched.
    EXPECT_NEAR(face_shape(presented, 300), 1.0, 0.02) << "the cube's face is square in the presentation window";
    ASSERT_TRUE(editor.modal_gone());

    // Presentation, Start Recording: the set-up pop-up, a folder from the chooser, a file name and the
    // 720p profile; 3 seconds of recording; Stop Recording.
    folder.answer(folder.recordings);
    // The presentation window is no recording: the row reads "Start Recording" and opens the pop-up.
    ASSERT_TRUE(editor.menu_row(280, 195, 250)) << "no Presentation menu";
    editor.save("path_09_presentation_menu.png");
    EXPECT_EQ(editor.recording_row(), "Start Recording");
    ASSERT_TRUE(editor.pick(250, 195, 280));
    ASSERT_TRUE(editor.modal_shown()) << "no recording pop-up";
    ASSERT_EQ(editor.start_recording(folder, "talk.mp4", "path_10_recording_setup.png"), "");
    ASSERT_TRUE(wait_for([&] { return fs::exists(recording); })) << "no recording file";
    const auto recording_started = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(recording_started + std::chrono::seconds(3));
    ASSERT_TRUE(editor.menu_row(280, 195, 250)) << "no Presentation menu";
    editor.save("path_11_recording_menu.png");
    EXPECT_EQ(editor.recording_row(), "Stop Recording");
    ASSERT_TRUE(editor.pick(250, 195, 280));
    recorded_for = std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_started).count();
    ASSERT_TRUE(wait_for([&] { return fs::file_size(recording) > 1000; })) << "the recording was not written";

    // File, Save: a folder from the chooser and a name.
    folder.answer(folder.shows);
    ASSERT_EQ(editor.save_show(folder, "mytalk", "path_12_save_workspace.png"), "");
    ASSERT_TRUE(wait_for([&] { return fs::exists(workspace); })) << "no workspace written";

    // The sphere's chroma key kept as the filter preset "show" of the saved show, through the Video Player's
    // "Save Preset" at the bottom of its list.
    const fs::path preset = show / "tool_ui" / "filter_presets" / "show.json";
    editor.scroll(530, 560, 10);
    ASSERT_TRUE(editor.until([&] {
      return editor.count({187, 480, 317, 506}, is_button) > 2000;
    })) << "no Save Preset button";
    ASSERT_TRUE(editor.click_until(252, 493, [&] {
      return editor.count({180, 55, 600, 140}, is_dimmed) > 10000;
    })) << "no preset pop-up";
    ASSERT_TRUE(editor.type_into(356, 296, {230, 286, 484, 308}, "show")) << "no preset name";
    // Its picture once the program has drawn all the letters sent.
    Session::pause(500);
    editor.until([] { return true; });
    editor.save("path_13_save_preset.png");
    ASSERT_TRUE(editor.click_until(248, 327, [&] {
      return editor.count({180, 55, 600, 140}, is_dimmed) < 100;
    })) << "the preset pop-up stayed";
    ASSERT_TRUE(wait_for([&] { return fs::exists(preset); })) << "no preset written";

    ASSERT_TRUE(editor.quit()) << "the editor did not quit cleanly";
    EXPECT_TRUE(windows_titled(user, "Presentation Window", editor.child().pid).empty());
  }
  // The saved show: the sphere with its place and material, the camera point and the recording output.
  {
    const auto document = [&](const fs::path& file) {
      return nlohmann::json::parse(read_text(show / file), nullptr, false);
    };
    const nlohmann::json master = document("workspace/master.json");
    const nlohmann::json components = document("workspace/components.json");
    const nlohmann::json materials = document("workspace/materials.json");
    ASSERT_TRUE(master.contains("Objs") && components.contains("Components") && materials.contains("materials"));
    const auto sphere = std::find_if(master["Objs"].begin(), master["Objs"].end(),
                                     [](const nlohmann::json& o) { return o.value("name", "") == "Sphere"; });
    ASSERT_NE(sphere, master["Objs"].end()) << master.dump(2);
    std::map<std::string, nlohmann::json> parts;
    for (const auto& index : (*sphere)["Components"]) {
      const nlohmann::json& component = components["Components"].at(index.get<std::size_t>());
      parts[component.value("key", "")] = component["data"];
    }
    ASSERT_TRUE(parts.count("Translation") && parts.count("Material") && parts.count("Mesh"));
    EXPECT_FLOAT_EQ(parts["Translation"]["translate"]["X"].get<float>(), 3.0f);
    ASSERT_EQ(parts["Material"]["materials"].size(), 1u);
    EXPECT_LT(parts["Material"]["materials"][0].get<std::size_t>(), materials["materials"].size());
    const nlohmann::json points = document("tool_ui/Cam_Points.json");
    ASSERT_TRUE(points.is_array() && points.size() == 1) << points.dump();
    EXPECT_EQ(points[0].value("Name", ""), "stage");
    EXPECT_NE(read_text(show / "workspace" / "media_assets" / "streamers.json").find(recording.string()),
              std::string::npos);
    const nlohmann::json players = document("workspace/media_assets/players.json");
    ASSERT_TRUE(players.contains("players") && players["players"].size() == 1) << players.dump();
    EXPECT_EQ(players["players"][0].value("player_name", ""), "Sphere");
    EXPECT_EQ(players["players"][0].value("Creator", ""), "File Source");
    EXPECT_EQ(players["players"][0].value("source_name", ""), folder.clip.string());
    // The preset: the sphere's chain by its name, with the chroma key in it.
    const nlohmann::json presets = document("tool_ui/filter_presets/show.json");
    ASSERT_TRUE(presets.is_array()) << presets.dump();
    const auto chain = std::find_if(presets.begin(), presets.end(),
                                    [](const nlohmann::json& c) { return c.value("Name", "") == "Sphere"; });
    ASSERT_NE(chain, presets.end()) << presets.dump();
    ASSERT_TRUE(chain->contains("filters") && (*chain)["filters"].size() == 1) << presets.dump();
    EXPECT_EQ((*chain)["filters"][0].value("flt_name", ""), "Green Filter RGB 2") << presets.dump();
    EXPECT_TRUE((*chain)["filters"][0].contains("flt_data")) << presets.dump();
  }
  // The chroma key was made for the sphere's video, and kept in the preset.
  const std::string first_log = read_text(log_file(folder.home));
  EXPECT_NE(first_log.find("[Kelvo] [info] Added Filter Green Filter RGB 2"), std::string::npos);
  EXPECT_NE(
      first_log.find("[Kelvo] [info] Preset Saved in Location " + (show / "tool_ui/filter_presets/show.json").string()),
      std::string::npos);
  const std::string calls = read_text(folder.root / "chooser-calls");
  EXPECT_NE(calls.find("--file-selection --directory --title=Choose Destination Directory"), std::string::npos)
      << calls;
  EXPECT_NE(calls.find("--file-selection --directory --title=Save Destination Directory"), std::string::npos) << calls;
  EXPECT_NE(calls.find("--file-selection --title=Choose Color File"), std::string::npos) << calls;

  // The recording: an H.264 picture of the scene, about as long as it was recorded.
  const std::string probe =
      shell_output("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                   "-show_entries format=duration -of default=nw=1 " +
                   quoted(recording));
  std::printf("[ figures ] recording (stopped %.1f s after its file appeared):\n%s", recorded_for, probe.c_str());
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=1280"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=720"), std::string::npos) << probe;
  // As long as it was recorded: at least the 3 seconds waited, at most the time until the stop took.
  const auto at = probe.find("duration=");
  const double duration = at == std::string::npos ? 0.0 : std::atof(probe.c_str() + at + 9);
  EXPECT_GT(duration, 2.5) << probe;
  EXPECT_LT(duration, recorded_for + 1.5) << probe;
  const fs::path frame = folder.root / "frame.png";
  shell_output("ffmpeg -v error -y -i " + quoted(recording) + " -vf 'select=eq(n\\,3)' -frames:v 1 " + quoted(frame));
  ASSERT_TRUE(fs::exists(frame)) << "the recording does not decode";
  const img::Image picture = img::load_image(frame.string());
  img::write_png(shot_path("path_14_recorded_frame.png").string(), picture);
  EXPECT_GT(count_pixels(picture, {0, 0, 1280, 720}, is_bright_red), 10000);
  // The sphere was selected while it recorded: its tint is the editor's, not the recording's.
  EXPECT_LT(count_pixels(picture, {0, 0, 640, 720}, is_highlight), 50) << "the selection tint is in the recording";
  EXPECT_NEAR(face_shape(picture, 480), 1.0, 0.02) << "the cube's face is square in the recording";

  // The next start with the saved show.
  {
    Session editor(user, folder.home, folder.bin, workspace.string());
    ASSERT_TRUE(editor.open(is_bright_red)) << "the editor did not show the saved show";
    const auto opened = std::chrono::steady_clock::now();
    // The sphere beside the cube with the clip on it, its player in the list, and the camera point.
    EXPECT_TRUE(editor.until([&] {
      return editor.count({60, 230, 220, 380}, is_lit) > 150;
    })) << "the sphere is not back";
    EXPECT_TRUE(editor.until([&] {
      return editor.count({12, 518, 400, 538}, is_text) > 30;
    })) << "the sphere's player is not back";
    EXPECT_TRUE(editor.until([&] { return editor.count(first_point_row, is_button) > 300; }))
        << "the camera point is not back";
    editor.save("path_15_reopened.png");

    // The chroma key back from the preset: "Load Preset" at the bottom of the Video Player's list, the preset
    // "show" picked from the list and loaded.
    constexpr std::array<int, 4> preset_row{245, 204, 495, 224};
    editor.scroll(300, 560, 10);
    ASSERT_TRUE(editor.until([&] {
      return editor.count({11, 480, 141, 506}, is_button) > 2000;
    })) << "no Save Preset button";
    ASSERT_TRUE(editor.click_until(76, 462, [&] {
      return editor.count({180, 55, 600, 140}, is_dimmed) > 10000 && editor.count(preset_row, is_text) > 15;
    })) << "no preset list";
    editor.click(268, 213);
    editor.save("path_16_load_preset.png");
    ASSERT_TRUE(editor.click_until(272, 380, [&] {
      return editor.count({180, 55, 600, 140}, is_dimmed) < 100;
    })) << "the preset list stayed";
    // Its row in the filters the Video Player edits, one notch up the list.
    editor.scroll(300, 560, -1);
    ASSERT_TRUE(editor.until([&] { return editor.count({42, 483, 130, 499}, is_text) > 60; })) << "no Edit Filters";
    const bool filter_back = editor.click_until(24, 491, [&] {
      return editor.count({11, 479, 37, 504}, is_tick) > 20 && editor.count({50, 534, 200, 552}, is_text) > 100;
    });
    editor.save("path_17_filter_back.png");
    EXPECT_TRUE(filter_back) << "no chroma key row in the sphere's filters";

    // The clip, playing since the load, is over: the sphere holds its last picture and the background does not
    // show through where it stands.
    std::this_thread::sleep_until(opened + std::chrono::seconds(Folder::clip_seconds + 5));
    const bool held = editor.until([&] { return editor.count({60, 230, 220, 380}, is_lit) > 150; });
    editor.save("path_18_clip_ended.png");
    EXPECT_TRUE(held) << "the sphere vanished at the clip's end";
    EXPECT_TRUE(editor.quit()) << "the editor did not quit cleanly";
  }
  const std::string log = read_text(log_file(folder.home));
  EXPECT_NE(log.find("Loading Workspace " + workspace.generic_string()), std::string::npos) << log;
  EXPECT_EQ(log.find("Workspace Load Error"), std::string::npos) << log;
  // The preset's chain was read into the sphere's video on the second start, whole.
  const std::string second_log = log.size() > first_log.size() ? log.substr(first_log.size()) : std::string();
  EXPECT_NE(second_log.find("[Kelvo] [info] Video Filters Read"), std::string::npos) << second_log;
  EXPECT_EQ(second_log.find("Video Filter Skipped"), std::string::npos) << second_log;
  std::printf("[ figures ] the whole path: %.0f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
}

// The session ends (SIGTERM) while a recording runs: the editor closes as File, Close does, without asking. It
// ends with exit code 0, the recording is finished with its trailer (the fragment index closing the file) and
// plays to its end, and the log's last line is whole. The desktop has no file chooser: the recording goes to a
// folder typed into its field.
TEST(PresenterPath, SigtermWhileRecordingClosesTheEditorInOrder) {
  window_test::DisplayLock lock("kelvo-main-window");
  // The test moves the display's one pointer and types and clicks through the server, as the input tests do.
  window_test::DisplayLock input("input");
  window_test::User user;
  Folder folder(false, false);
  // A folder name the test can type: lower-case letters, digits and slashes.
  const fs::path typed = fs::temp_directory_path() / ("kelvorec" + std::to_string(getpid()));
  fs::create_directories(typed);
  const fs::path recording = typed / "cut.mp4";
  double recorded_for = 0;
  {
    Session editor(user, folder.home, folder.bin, (folder.home / "none" / "ws.wbrm").string(), false);
    ASSERT_TRUE(editor.open(is_lit_cube)) << "the editor did not show its scene";
    // Presentation, Start Recording: its last row while nothing is presented.
    ASSERT_TRUE(editor.menu_row(280, 195, 250)) << "no Presentation menu";
    ASSERT_TRUE(editor.pick(250, 195, 280));
    ASSERT_TRUE(editor.modal_shown()) << "no recording pop-up";
    ASSERT_EQ(editor.start_recording_typed(typed, "cut.mp4", "sigterm_01_no_chooser_box.png",
                                           "sigterm_01_recording_setup.png"),
              "");
    ASSERT_TRUE(wait_for([&] { return fs::exists(recording); })) << "no recording file";
    const auto recording_started = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(recording_started + std::chrono::seconds(5));
    editor.until([] { return true; });
    editor.save("sigterm_02_recording.png");
    ASSERT_EQ(kill(editor.child().pid, SIGTERM), 0);
    recorded_for = std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_started).count();
    ASSERT_TRUE(editor.child().wait(std::chrono::seconds(60))) << "the editor did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(editor.child().status)) << "ended by signal " << WTERMSIG(editor.child().status);
    EXPECT_EQ(WEXITSTATUS(editor.child().status), 0);
  }
  const std::string log = read_text(log_file(folder.home));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n') << "the last line is cut: "
                              << log.substr(log.size() - std::min<std::size_t>(200, log.size()));
  for (const char* line : {"[Kelvo] [info] Application Close Asked by SIGTERM\n", "[Kelvo] [info] Application Close\n",
                           "[engine] [info] Average Duration"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }

  // Finished: the file ends with the fragment index's closing box ("mfro", 16 bytes), which only the trailer
  // writes; it plays as long as it was recorded and its last picture decodes.
  const std::string bytes = read_text(recording);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(bytes.size() - 12, 4), "mfro");
  const std::string probe =
      shell_output("ffprobe -v error -show_entries format=duration -of default=nw=1 " + quoted(recording));
  std::printf("[ figures ] recording cut by SIGTERM %.1f s after its file appeared: %s", recorded_for, probe.c_str());
  const auto at = probe.find("duration=");
  const double duration = at == std::string::npos ? 0.0 : std::atof(probe.c_str() + at + 9);
  EXPECT_GT(duration, 3.5) << probe;
  const fs::path last = folder.root / "last.png";
  // Every picture decoded in turn, the last one kept.
  shell_output("ffmpeg -v error -y -i " + quoted(recording) + " -update 1 " + quoted(last));
  ASSERT_TRUE(fs::exists(last)) << "the end of the recording does not decode";
  const img::Image picture = img::load_image(last.string());
  img::write_png(shot_path("sigterm_03_last_recorded_frame.png").string(), picture);
  EXPECT_GT(count_pixels(picture, {0, 0, 1280, 720}, is_lit_cube), 5000);
  EXPECT_NEAR(face_shape(picture), 1.0, 0.02) << "the cube's face is square in the recording";
  if (!::testing::Test::HasFailure()) {
    fs::remove_all(typed);
  }
}

// The desktop session ends (its X server goes away) while the editor records a saved show: the editor ends in order
// instead of crashing. The recording gets its trailer and plays to its end, nothing in the saved show changes, and
// the program ends with a failure status and one line of error output naming the display it lost.
TEST(PresenterPath, LosingTheDisplayWhileRecordingEndsInOrder) {
  // The desktop session a presenter logs out of.
  window_test::OwnXServer server("1280x800x24");
  ASSERT_TRUE(server.ready()) << "no X server of the test's own";
  Folder folder(false);
  const fs::path show = folder.shows / "talk";
  const fs::path recording = folder.recordings / "lost.mp4";
  const fs::path errors = folder.root / "stderr.txt";
  std::map<fs::path, fs::file_time_type> saved;
  Child* editor_process = nullptr;
  auto user = std::make_unique<window_test::User>();
  Session editor(*user, folder.home, folder.bin, (folder.home / "none" / "ws.wbrm").string(), true, errors);
  ASSERT_TRUE(editor.open(is_lit_cube)) << "the editor did not show its scene";
  editor_process = &editor.child();

  // File, Save: the show as it stands.
  folder.answer(folder.shows);
  ASSERT_EQ(editor.save_show(folder, "talk", "lost_00_save.png"), "");
  ASSERT_TRUE(wait_for([&] { return fs::exists(show / "talk.wbrm"); })) << "no workspace written";
  // Whatever the save still writes is over once the files stop changing.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  saved = files_under(show);
  ASSERT_FALSE(saved.empty());

  // Presentation, Start Recording; five seconds of it.
  folder.answer(folder.recordings);
  ASSERT_TRUE(editor.menu_row(280, 195, 250)) << "no Presentation menu";
  ASSERT_TRUE(editor.pick(250, 195, 280));
  ASSERT_TRUE(editor.modal_shown()) << "no recording pop-up";
  ASSERT_EQ(editor.start_recording(folder, "lost.mp4", "lost_01_recording_setup.png"), "");
  ASSERT_TRUE(wait_for([&] { return fs::exists(recording); })) << "no recording file";

  // The menu's row follows the recording: stopped from it, started again from it without a pop-up, and running
  // again it reads "Stop Recording".
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(editor.menu_row(280, 195, 250)) << "no Presentation menu";
  EXPECT_EQ(editor.recording_row(), "Stop Recording");
  ASSERT_TRUE(editor.pick(250, 195, 280));
  ASSERT_TRUE(editor.menu_row(280, 195, 250)) << "no Presentation menu";
  editor.save("lost_02_stopped_menu.png");
  EXPECT_EQ(editor.recording_row(), "Start Recording");
  ASSERT_TRUE(editor.pick(250, 195, 280));
  Session::pause(1000);
  ASSERT_TRUE(editor.until([&] { return editor.count({180, 55, 600, 140}, is_dimmed) < 100; })) << "a pop-up opened";
  ASSERT_TRUE(editor.menu_row(280, 195, 250)) << "no Presentation menu";
  editor.save("lost_03_restarted_menu.png");
  EXPECT_EQ(editor.recording_row(), "Stop Recording") << "the restarted recording reads as stopped";
  // Its title again closes it.
  ASSERT_TRUE(editor.click_until(280, 12, [&] { return !editor.menu_open(280); })) << "the menu stayed open";
  std::this_thread::sleep_for(std::chrono::seconds(5));
  editor.until([] { return true; });
  editor.save("lost_04_recording.png");

  // The session ends: the test's own connection goes first, so that only the editor's are left to break.
  user.reset();
  server.end();
  ASSERT_TRUE(editor_process->wait(std::chrono::seconds(60))) << "the editor did not end when its display went away";
  EXPECT_TRUE(WIFEXITED(editor_process->status)) << "ended by signal " << WTERMSIG(editor_process->status);
  EXPECT_NE(WEXITSTATUS(editor_process->status), 0);
  // The libraries' own chatter (the encoders' summaries) goes there as on every stop; one line tells of the
  // display, and none is Xlib's own notice of each broken connection ("X connection to :N broken ...").
  const std::string error = read_text(errors);
  std::vector<std::string> naming;
  std::istringstream lines(error);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("X display") != std::string::npos || line.find("X connection") != std::string::npos) {
      naming.push_back(line);
    }
    // Nor requests sent on a dead link, which Xlib refuses with a line each.
    EXPECT_EQ(line.rfind("Xlib:", 0), std::string::npos) << line;
  }
  std::printf("[ figures ] exit %d, lines naming the display: %zu\n", WEXITSTATUS(editor_process->status),
              naming.size());
  ASSERT_EQ(naming.size(), 1u) << error;
  EXPECT_EQ(naming[0], "Kelvo Editor closed: the X display " + server.name() + " went away (the session ended)");

  EXPECT_EQ(files_under(show), saved) << "the saved show changed";
  const std::string log = read_text(log_file(folder.home));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n') << "the last line is cut";
  EXPECT_NE(log.find("[Kelvo] [info] Application Close\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[engine] [info] Average Duration"), std::string::npos) << log;

  // The first take is kept beside the second, which the lost display cut: both finished with their trailers. The
  // second plays to its end.
  const auto seconds_of = [](const fs::path& file) {
    const std::string probe =
        shell_output("ffprobe -v error -show_entries format=duration -of default=nw=1 " + quoted(file));
    const auto at = probe.find("duration=");
    return at == std::string::npos ? 0.0 : std::atof(probe.c_str() + at + 9);
  };
  const fs::path second_take = folder.recordings / "lost-2.mp4";
  for (const fs::path& take : {recording, second_take}) {
    const std::string bytes = read_text(take);
    ASSERT_GE(bytes.size(), 16u) << take;
    EXPECT_EQ(bytes.substr(bytes.size() - 12, 4), "mfro") << take;
  }
  EXPECT_GT(seconds_of(recording), 1.0) << "the first take";
  const double cut = seconds_of(second_take);
  std::printf("[ figures ] recording cut by the lost display: %.3f s\n", cut);
  EXPECT_GT(cut, 3.5);
  const fs::path last = folder.root / "last.png";
  shell_output("ffmpeg -v error -y -i " + quoted(second_take) + " -update 1 " + quoted(last));
  ASSERT_TRUE(fs::exists(last)) << "the end of the recording does not decode";
  img::write_png(shot_path("lost_05_last_recorded_frame.png").string(), img::load_image(last.string()));
}

} // namespace
