// The application back end: workspace files and folders through the real
// workspace manager, sub-group and model boxes, the editor objects and the
// close question, with a recording user interface.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/widgets/camera_points.h"
#include "app/workspace/formats/streams.h"
#include "app/workspace/model/app_backend.h"
#include "app/workspace/sub_group/sub_group_file.h"
#include "engine/pipe_component.h"
#include "engine/skybox_component.h"
#include "engine/translation_component.h"
#include "model_fixture.h"
#include "modelio/trial_read.h"
#include "tests/support/later.h"
#include "tests/support/permissions_held.h"

namespace model_test {
namespace {

using namespace ostrel::kelvo;
namespace fs = std::filesystem;

// Stands in for the user interface without drawing anything. Notifications and widget folders are
// recorded in the order they come, and the calls these tests do not look at do nothing.
class RecordingUi final : public ui::IService {
public:
  struct Box {
    NotificationInfo info;
    std::function<void(bool)> answer;
  };
  void show_input_box(const InputBoxInfo&, std::function<void(std::vector<std::string>)>) override {}
  void enter_presentation_layout() override {}
  void leave_presentation_layout() override {}
  void show_notification(const NotificationInfo& info, std::function<void(bool)> on_answer) override {
    // The answer callback is stored and not called, so a question stays open until a test answers
    // it, as CloseAsksFirst does.
    boxes.push_back({info, std::move(on_answer)});
  }
  void select_file(const ui::FileSelectCreateInfo&) override {}
  // Makes the folder but writes no widget file, so after a save the tool folder exists on disk as
  // the load tests expect.
  void save_widgets(std::string_view folder) override {
    fs::create_directories(folder);
    saved.emplace_back(folder);
  }
  void load_widgets(std::string_view folder) override { loaded.emplace_back(folder); }

  // One title for each box, in order of arrival. Comparing the result with a one-element list
  // therefore also checks that there was no second box.
  std::vector<std::string> titles() const {
    std::vector<std::string> all;
    for (const auto& box : boxes) {
      all.push_back(box.info.title);
    }
    return all;
  }

  std::vector<Box> boxes;
  std::vector<std::string> saved;
  std::vector<std::string> loaded;
};

// Keeps the default path in memory, so no test touches a real configuration. An empty path is
// refused with a reason, which DefaultDirectory expects to see again in the box; other paths are
// accepted without a look at the disk.
class FixedConfig final : public IDefaultDirConfig {
public:
  std::string default_path() const override { return path; }
  SetResult set_default_path(const fs::path& value) override {
    if (value.empty()) {
      return {false, "Empty Path"};
    }
    path = value.string();
    return {true, ""};
  }
  std::string path = "./kelvo_workspace/default";
};

// A file that is missing or cannot be opened gives an empty string, not an error, so a comparison
// with expected text fails plainly.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Converts the models whose reads are over, waiting for every read started (a trial and a read of a small file).
void finish_imports(AppBackend& app) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // finish_imports returns how many reads are still running, so the loop ends at zero. After 60
  // seconds it gives up without an error, and the checks that follow in the test report the
  // missing model.
  while (app.finish_imports() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The text `read` of a path throws, or nothing.
std::function<std::string(const fs::path&)> thrown(std::function<void(const fs::path&)> read) {
  // An empty result means that the read did not throw, so a check for an expected message then
  // fails. Exceptions not derived from std::exception pass through.
  return [read = std::move(read)](const fs::path& path) -> std::string {
    try {
      read(path);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  };
}

// Runs a real engine and a real back end against the recording interface. The editor objects are
// not there until a test calls init_editor, because some tests check the behaviour without them.
class Backend : public ModelTest {
protected:
  void SetUp() override {
    // Selects SDL's dummy audio driver, which needs no sound hardware. SDL reads the variable when
    // its audio starts, so it has to be set before the engine is made.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ModelTest::SetUp();
    engine = std::make_unique<EngineController>();
    app = std::make_unique<AppBackend>(engine.get(), std::make_unique<FixedConfig>());
    // The callback hands out a reference to the fixture's own member, which stays valid because
    // TearDown destroys the back end before the fixture itself goes.
    app->set_ui_service([this]() -> ui::IService& { return ui; });
  }
  void TearDown() override {
    // The back end was given a raw pointer to the engine, so it has to go first.
    app.reset();
    engine.reset();
    ModelTest::TearDown();
  }
  std::vector<std::string> roots() const { return root_names(engine->scene()); }

  RecordingUi ui;
  std::unique_ptr<EngineController> engine;
  std::unique_ptr<AppBackend> app;
};

TEST_F(Backend, InitEditorAddsTheEditorObjectsThenTheDefaultScene) {
  app->init_editor();
  // Several tests rely on this order: index 3 of the roots is the Cube, and a scene with nothing
  // added has five roots.
  EXPECT_EQ(roots(), (std::vector<std::string>{"Main Camera", "Window Screen", "Editor Pipe", "Cube", "Spot Light"}));
  const EditorObjects objects = app->get_editor_objects();
  EXPECT_EQ(objects.camera->name(), "Main Camera");
  EXPECT_EQ(objects.pipe->name(), "Editor Pipe");
  EXPECT_EQ(objects.screen->name(), "Window Screen");
  EXPECT_TRUE(log.contains("info Editor Objects Add"));

  app->set_gizmo_mode(2);
  EXPECT_EQ(app->get_gizmo_mode(), 2);
  auto cube = engine->scene().root_objects()[3];
  app->select_object(cube);
  EXPECT_EQ(app->get_selected_object(), cube);
}

TEST_F(Backend, SelectionNeedsTheEditor) {
  // init_editor has not run here, so both the selection and the gizmo mode are expected to throw,
  // even for a null object.
  EXPECT_THROW(app->select_object(nullptr), std::logic_error);
  EXPECT_THROW(app->get_gizmo_mode(), std::logic_error);
}

TEST_F(Backend, SaveWritesTheWorkspaceFileAndLoadBringsTheSceneBack) {
  app->init_editor();
  engine->scene().add_obj(app->make_scene_builder()->add_sphere(), nullptr);
  const fs::path show = temp_dir() / "Show1";
  app->save_worskpace(show.string());
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
  // Both folder names are relative to the folder that holds the file, so a saved show does not
  // depend on where it lies.
  EXPECT_EQ(file_text(show / "Show1.wbrm"), R"({"tool_ui":"tool_ui","workspace":"workspace"})");
  workspace_test::save_seed("written.wbrm", file_text(show / "Show1.wbrm"));
  EXPECT_TRUE(fs::exists(show / "workspace" / "master.json"));
  EXPECT_TRUE(fs::exists(show / "workspace" / "bin_data"));
  EXPECT_EQ(ui.saved, (std::vector<std::string>{(show / "tool_ui").generic_string()}));
  EXPECT_EQ(app->get_tool_ui_dir(), show / "tool_ui");
  EXPECT_EQ(roots().size(), 6u) << "the editor objects are back after the save";

  // Through the folder, then through the file itself.
  for (const fs::path& source : {show, show / "Show1.wbrm"}) {
    SCOPED_TRACE(source.string());
    // The last root is the Sphere in both rounds, since the first load brings it back. Removing it
    // leaves five roots, so the six expected below can only come from the saved files.
    const auto last = engine->scene().root_objects().back();
    engine->scene().remove_obj(last);
    app->load_workspace_(source.string());
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
    EXPECT_EQ(roots(), (std::vector<std::string>{"Main Camera", "Window Screen", "Editor Pipe", "Cube", "Spot Light",
                                                 "Sphere"}));
    EXPECT_EQ(ui.loaded.back(), (show / "tool_ui").generic_string());
    EXPECT_EQ(app->get_tool_ui_dir(), show / "tool_ui");
  }
  auto sphere = engine->scene().root_objects().back();
  ASSERT_TRUE(sphere->get_component<engine::MaterialComponent>());
  EXPECT_EQ(sphere->get_component<engine::MaterialComponent>()->materials().front().lock()->name, "Default");
}

TEST_F(Backend, LegacyFolderLoadsWithoutChangingTheCurrentFolder) {
  app->init_editor();
  const fs::path show = temp_dir() / "Show";
  app->save_worskpace(show.string());
  const fs::path other = temp_dir() / "Other";
  app->save_worskpace(other.string());
  // Names the inner scene folder directly, without a workspace file. The scene is loaded, but the
  // tool folder stays that of Other, the show saved last.
  app->load_workspace_((show / "workspace").string());
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(app->get_tool_ui_dir(), other / "tool_ui");
  EXPECT_EQ(roots().size(), 5u);
}

// Foreign or broken workspace files: each ends in a box or in nothing, never
// outside the file's folder, and the open scene stays.
TEST_F(Backend, CraftedWorkspaceFiles) {
  app->init_editor();
  const fs::path elsewhere = temp_dir() / "Elsewhere";
  app->save_worskpace(elsewhere.string());
  // Added after Elsewhere was saved, so no scene on disk holds the Cone. It can be the last root
  // after a load only if the open scene was left alone.
  engine->scene().add_obj(app->make_scene_builder()->add_cone(), nullptr);
  ui.boxes.clear();
  ui.loaded.clear();

  struct Case {
    const char* name;
    std::string text;
    bool box;
    std::vector<std::string> made; // folders the load may create, relative to the file's folder
    bool link = false;             // "inside" in the file's folder links to the other workspace
  };
  // Points at a complete, loadable workspace, so the refusal of this case cannot be put down to a
  // missing folder.
  const std::string absolute = (elsewhere / "workspace").generic_string();
  const Case cases[] = {
      {"absolute scene folder", R"({"workspace":")" + absolute + R"("})", true, {}},
      {"absolute tool folder", R"({"tool_ui":")" + (temp_dir() / "made_abs").generic_string() + R"("})", true, {}},
      {"climbing scene folder", R"({"workspace":"../Elsewhere/workspace"})", true, {}},
      {"climbing tool folder", R"({"tool_ui":"a/../../made_up"})", true, {}},
      {"malformed", R"({"workspace":"workspace")", true, {}},
      {"comment", "/* c */ {}", true, {}},
      {"number member", R"({"workspace":5})", true, {}},
      {"array root", R"(["workspace","tool_ui"])", true, {}},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), true, {}},
      {"missing scene member", R"({"tool_ui":"tool_ui"})", false, {"tool_ui"}},
      {"missing scene folder", R"({"workspace":"gone"})", true, {}},
      {"link out of the folder", R"({"workspace":"inside"})", true, {}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = temp_dir() / ("case" + std::to_string(n++));
    fs::create_directories(folder / "sub");
    // The file lies one level down in the case's own folder, so a path that climbs with ".." once
    // still lands where the search below looks.
    const fs::path file = folder / "sub" / "x.wbrm";
    if (c.link) {
      fs::create_directory_symlink(elsewhere / "workspace", folder / "sub" / "inside");
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load reads it.
    std::ofstream(file, std::ios::binary) << c.text;
    ui.boxes.clear();
    EXPECT_NO_THROW(app->load_workspace_(file.string()));
    EXPECT_EQ(ui.boxes.size(), c.box ? 1u : 0u);
    if (!ui.boxes.empty()) {
      EXPECT_EQ(ui.boxes.front().info.title, "Load Failed");
      EXPECT_EQ(ui.boxes.front().info.first_button, "OK");
      // Picks out the "array root" and "deep nesting" cases, whose message has to name the
      // workspace file by its full path.
      if (std::string_view(c.name).ends_with("root") || std::string_view(c.name) == "deep nesting") {
        EXPECT_NE(ui.boxes.front().info.message.find(file.generic_string()), std::string::npos)
            << ui.boxes.front().info.message;
      }
    }
    EXPECT_EQ(roots().back(), "Cone") << "the open scene stays";
    std::vector<std::string> made;
    // Walks the whole case folder and not just "sub", so a folder made by climbing out would be
    // listed as "../made_up" and fail the comparison. "sub" itself and the link are the test's own
    // and are left out.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_directory() && !entry.is_symlink() && entry.path() != folder / "sub") {
        made.push_back(entry.path().lexically_relative(folder / "sub").generic_string());
      }
    }
    EXPECT_EQ(made, c.made);
    EXPECT_FALSE(fs::exists(temp_dir() / "made_up"));
    EXPECT_FALSE(fs::exists(temp_dir() / "made_abs"));
  }
  EXPECT_TRUE(ui.loaded.empty()) << "a created tool folder is not read";
}

TEST_F(Backend, PathsThatAreNoWorkspaceEndInABox) {
  const fs::path text = temp_dir() / "notes.txt";
  std::ofstream(text) << "hello";
  // An existing file without the workspace extension and a path that does not exist end the same
  // way: one box with the same message.
  for (const fs::path& path : {text, temp_dir() / "missing"}) {
    ui.boxes.clear();
    EXPECT_NO_THROW(app->load_workspace_(path.string()));
    ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Load Failed"}));
    EXPECT_EQ(ui.boxes.front().info.message, "Unreachable Code");
  }
  EXPECT_TRUE(log.contains("error Unreachable Code while Loading workspace"));

  // A folder without a workspace, also one named like a workspace file, says so.
  for (const fs::path& folder : {temp_dir(), temp_dir() / "x.wbrm"}) {
    fs::create_directories(folder);
    ui.boxes.clear();
    app->load_workspace_(folder.string());
    ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Load Failed"}));
    EXPECT_EQ(ui.boxes.front().info.message,
              folder.generic_string() + " holds no master.json and no .wbrm file: nothing was loaded");
  }
}

// Only a regular file is a workspace file: folders, a FIFO and a dangling link named like one are passed by when
// their folder is opened, and refused unopened when named.
TEST_F(Backend, OnlyRegularFilesAreWorkspaceFiles) {
  app->init_editor();
  const fs::path show = temp_dir() / "Show";
  app->save_worskpace(show.string());
  ASSERT_TRUE(ui.boxes.empty());
  const fs::path fifo = show / "b.wbrm";
  fs::create_directories(show / "a.wbrm");
  fs::create_directories(show / "y.wbrm");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("missing.wbrm", show / "c.wbrm");
  // A reader that opened the FIFO would wait there for ever: its writer end, opened and closed, ends the wait.
  const test_support::Later rescue(std::chrono::seconds(10), [&] {
    // A true result means that something was waiting to read from the FIFO. The release lets that
    // reader return, so the test fails with a message and does not hang.
    if (test_support::release_fifo_reader(fifo)) {
      ADD_FAILURE() << "the FIFO was opened";
    }
  });
  // Loads a path and returns the last box's message, or an empty string if no box came. The boxes
  // are cleared first, so an older failure cannot be taken for the new one.
  const auto box = [&](const fs::path& path) {
    ui.boxes.clear();
    app->load_workspace_(path.string());
    return ui.boxes.empty() ? std::string() : ui.boxes.back().info.message;
  };
  EXPECT_EQ(box(show), "") << "Show.wbrm is found whatever the order of the folder's entries";
  EXPECT_EQ(app->get_tool_ui_dir(), show / "tool_ui");
  for (const char* name : {"b.wbrm", "c.wbrm"}) {
    EXPECT_EQ(box(show / name), "Cannot Open File " + (show / name).generic_string());
  }
  // With the real file gone only the folders, the FIFO and the dangling link carry the extension.
  // The show's master.json lies in its "workspace" folder and not at the top, so nothing is left
  // to load.
  fs::remove(show / "Show.wbrm");
  EXPECT_EQ(box(show), show.generic_string() + " holds no master.json and no .wbrm file: nothing was loaded");
}

// A save into a folder it made that fails takes the folder away again; one into a show's folder leaves the show.
TEST_F(Backend, AFailedSaveLeavesNoHalfMadeFolder) {
  app->init_editor();
  const fs::path show = temp_dir() / "Show";
  app->save_worskpace(show.string());
  ASSERT_TRUE(ui.boxes.empty());
  ui.saved.clear();
  // Stands in for a write error: the save throws at the first step that calls the hook. The
  // exception has to end in a box and must not reach the caller.
  app->get_workspace().set_save_step_hook(
      [](const fs::path& path) { throw std::runtime_error("Cannot write " + path.string()); });
  const fs::path fresh = temp_dir() / "Fresh";
  for (const fs::path& folder : {fresh, show}) {
    SCOPED_TRACE(folder.string());
    ui.boxes.clear();
    app->save_worskpace(folder.string());
    EXPECT_EQ(ui.titles(), (std::vector<std::string>{"Save Failed"}));
    // Holds in both rounds: a failed save does not make its target the current show, so the folder
    // is still the one from the good save.
    EXPECT_EQ(app->get_tool_ui_dir(), show / "tool_ui");
  }
  EXPECT_FALSE(fs::exists(fresh));
  // The list was cleared after the good save, so it covers the two failed ones. Just one request
  // to save widgets is recorded, for the existing show and none for a folder in Fresh.
  EXPECT_EQ(ui.saved, (std::vector<std::string>{(show / "tool_ui").generic_string()}));
  EXPECT_TRUE(fs::exists(show / "Show.wbrm"));
  EXPECT_TRUE(fs::exists(show / "workspace" / "master.json"));
  app->get_workspace().set_save_step_hook(nullptr);
}

// What a save leaves for the user to remove is shown in a box, once; the next save has nothing to say.
TEST_F(Backend, ASaveThatLeavesSomethingBehindSaysSo) {
  app->init_editor();
  const fs::path show = temp_dir() / "Show";
  app->save_worskpace(show.string());
  // Another user's read-only folder inside the save's own textures folder: the old textures cannot all go.
  const fs::path stills = show / "workspace" / "Textures" / "stills";
  fs::create_directories(stills);
  std::ofstream(stills / "still.png") << "png";
  fs::permissions(stills,
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  // Giving a file to another user needs privileges on Linux, so the test stops here when it is run
  // as an ordinary user.
  ASSERT_EQ(::chown(stills.c_str(), 65534, 65534), 0);
  ui.boxes.clear();
  {
    // The guard covers the two saves and ends with the block, before the files are read back
    // below.
    const test_support::PermissionsHeld held;
    app->save_worskpace(show.string());
    ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Save Warning"}));
    // A result of 0 means that the message begins with this text, so the path left behind is the
    // first thing the user reads.
    EXPECT_EQ(ui.boxes.front().info.message.find((show / "workspace.kelvo-old").string() + " could not be removed"), 0u)
        << ui.boxes.front().info.message;
    ui.boxes.clear();
    app->save_worskpace(show.string());
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
  }
  // The warning named "workspace.kelvo-old", but after the second save the picture is found under
  // the name with "-1". What could not be removed is kept under a numbered name, with its content
  // whole, and does not block later saves.
  EXPECT_EQ(file_text(show / "workspace.kelvo-old-1" / "Textures" / "stills" / "still.png"), "png");
  EXPECT_FALSE(fs::exists(stills));
}

// A file replaced by a gigabyte of zeros (sparse: it costs no disk) is refused before it is read whole: each
// reader names its bound, and the line readers stop at theirs.
TEST_F(Backend, FilesFarLargerThanTheirFormatAreRefused) {
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  // Wraps a line reader so that the stream stays in reach after the throw, which lets the test see
  // how far it was read. The stream is opened outside the try block, so a failure to open would
  // not pass for the expected refusal.
  const auto line_reader = [](const std::function<void(stream::InputStream&)>& read) {
    return [read](const fs::path& path) -> std::string {
      stream::InputStream in(path);
      try {
        read(in);
      } catch (const std::exception& e) {
        // At most the bound and one more byte may be consumed, the one that shows the line to be
        // too long. What remains of the gigabyte must be at least the rest.
        EXPECT_GE(in.remaining(), gib - stream::max_line_bytes - 1) << "read past the line bound";
        return e.what();
      }
      return {};
    };
  };
  struct Case {
    const char* file;
    std::function<std::string(const fs::path&)> error_of;
    // The limit that the error has to state in bytes: for the workspace file 64 * 1024, so its
    // message must contain "65536 bytes".
    std::uint64_t bound;
  };
  const Case cases[] = {
      {"workspace/bin_data", line_reader([](stream::InputStream& in) { (void)in.read_line_str(); }),
       stream::max_line_bytes},
      {"group.sub_grp", line_reader([](stream::InputStream& in) { (void)engine::sub_group::parse(in); }),
       stream::max_line_bytes},
      {"workspace/master.json", thrown([](const fs::path& path) { (void)read_json_file(path); }), max_json_table_bytes},
      {"tool_ui/Cam_Points.json", thrown([](const fs::path& path) { (void)cam_wid::read_camera_points_file(path); }),
       cam_wid::max_camera_points_bytes},
      {"Show.wbrm",
       [this](const fs::path& path) -> std::string {
         ui.boxes.clear();
         app->load_workspace_(path.string());
         return ui.boxes.empty() ? std::string() : ui.boxes.back().info.message;
       },
       64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = temp_dir() / "Show" / c.file;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).close();
    // Grows the empty file to 1073741824 bytes that read as zeros. There is no newline among them,
    // so to a line reader the whole file is a single line.
    fs::resize_file(path, gib);
    const std::string error = c.error_of(path);
    EXPECT_NE(error.find(std::to_string(c.bound) + " bytes"), std::string::npos) << error;
    EXPECT_NE(error.find(path.filename().string()), std::string::npos) << error;
    fs::remove(path);
  }
}

// A model whose object name is Latin-1, not UTF-8, imports under that name made UTF-8; the show then saves and
// reopens with it.
TEST_F(Backend, AModelNamedInLatin1ImportsSavesAndReopens) {
  app->init_editor();
  const fs::path model = temp_dir() / "latin1.obj";
  // The byte e9 is "é" in Latin-1, but followed by a newline it is not valid UTF-8. The name is
  // expected back as the two bytes c3 a9, which is the same letter in UTF-8.
  std::ofstream(model, std::ios::binary) << "o Caf\xe9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n";
  // A true ok does not mean that the object is in the scene yet: it is added when finish_imports
  // runs after the read.
  ASSERT_TRUE(app->import_3D_obj(model).ok);
  finish_imports(*app);
  // Counts the objects of that name in the whole tree, because the imported object need not be a
  // root. A count of 1 after reopening also shows that the load replaced the scene and did not add
  // to it.
  const auto named_cafe = [this] {
    std::size_t found = 0;
    std::function<void(const std::vector<std::shared_ptr<engine::IGameObject>>&)> visit =
        [&](const std::vector<std::shared_ptr<engine::IGameObject>>& objects) {
          for (const auto& object : objects) {
            found += object->name() == "Caf\xc3\xa9" ? 1 : 0;
            visit(object->children());
          }
        };
    visit(std::as_const(engine->scene()).root_objects());
    return found;
  };
  EXPECT_EQ(named_cafe(), 1u);
  const fs::path show = temp_dir() / "Show";
  ui.boxes.clear();
  app->save_worskpace(show.string());
  ASSERT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
  ui.boxes.clear();
  app->load_workspace_((show / "Show.wbrm").string());
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
  EXPECT_EQ(named_cafe(), 1u);
}

// The files a show's load or an import opens, each a FIFO: refused unopened and by name, where opening it would
// wait for a writer for ever.
TEST_F(Backend, FifosAreRefusedUnopened) {
  const auto table = [](const fs::path& path) { return "Cannot read " + path.string() + ": it is not a regular file"; };
  // The image loader words its refusal differently from the other readers, so it has its own
  // expected text.
  const auto picture = [](const fs::path& path) {
    return "Cannot open image file " + path.string() + ": not a regular file";
  };
  const struct {
    const char* file;
    std::function<std::string(const fs::path&)> error_of;
    std::function<std::string(const fs::path&)> expected;
  } cases[] = {
      {"group.sub_grp", thrown([this](const fs::path& path) { app->get_scene_model().import_sub_group(path); }), table},
      {"workspace/bin_data", thrown([](const fs::path& path) { stream::InputStream in(path); }), table},
      {"tool_ui/Cam_Points.json", thrown([](const fs::path& path) { (void)cam_wid::read_camera_points_file(path); }),
       table},
      {"workspace/Textures/t.png", thrown([](const fs::path& path) { (void)utils::load_image(path.string()); }),
       picture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path fifo = temp_dir() / "Show" / c.file;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Set up before the read starts. If a reader does open the FIFO, it is released after five
    // seconds and the case fails, where otherwise the whole run would hang.
    const test_support::Later rescue(std::chrono::seconds(5), [&] {
      if (test_support::release_fifo_reader(fifo)) {
        ADD_FAILURE() << "the FIFO was opened";
      }
    });
    EXPECT_EQ(c.error_of(fifo), c.expected(fifo));
    fs::remove(fifo);
  }
}

// A scene that fails to load leaves the open workspace's camera points and folder; a load whose user-interface
// folder lies deeper makes it and succeeds.
TEST_F(Backend, FailedSceneLoadKeepsPointsAndFolder) {
  app->init_editor();
  const fs::path broken = temp_dir() / "Broken";
  app->save_worskpace(broken.string());
  const fs::path open = temp_dir() / "Open";
  // Saved second, so Open is the current show when the load of Broken fails, and its folder is the
  // one that has to stay.
  app->save_worskpace(open.string());
  // Cuts the scene table down to a lone brace. The workspace file beside it is still good, so the
  // load gets past it and fails at the scene.
  std::ofstream(broken / "workspace" / "master.json", std::ios::trunc) << "{";
  ui.boxes.clear();
  const std::vector<std::string> before = roots();
  app->load_workspace_((broken / "Broken.wbrm").string());
  ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Load Failed"}));
  EXPECT_NE(ui.boxes.front().info.message.find("master.json"), std::string::npos) << ui.boxes.front().info.message;
  // No widget folder may be read when the scene fails, or the open scene would end up with the
  // camera points of another show.
  EXPECT_TRUE(ui.loaded.empty()) << "camera points of the broken workspace were read";
  EXPECT_EQ(app->get_tool_ui_dir(), open / "tool_ui");
  EXPECT_EQ(roots(), before);

  ui.boxes.clear();
  // Neither "a" nor its subfolders exist, so the load has to make the whole chain and not just the
  // last folder.
  std::ofstream(open / "Open.wbrm", std::ios::trunc) << R"({"tool_ui":"a/b/c","workspace":"workspace"})";
  app->load_workspace_((open / "Open.wbrm").string());
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
  EXPECT_TRUE(fs::is_directory(open / "a" / "b" / "c"));
  // The reported folder follows the show and not the file's member: the file names a/b/c, yet
  // "tool_ui" under Open is expected.
  EXPECT_EQ(app->get_tool_ui_dir(), open / "tool_ui");
  EXPECT_TRUE(log.contains("Load Successful"));
}

// A rewrite of the workspace file killed part-way leaves its temporary; the next save or load removes it, and
// nothing else beside it.
TEST_F(Backend, SaveAndLoadRemoveStaleRewritesOfTheWorkspaceFile) {
  app->init_editor();
  const fs::path show = temp_dir() / "Show";
  app->save_worskpace(show.string());
  // A leftover is recognised by the workspace file's own name, then ".tmp-" and exactly six
  // letters or digits.
  const std::vector<std::string> stale = {"Show.wbrm.tmp-a1B2c3", "Show.wbrm.tmp-ZZZZZZ"};
  // Each name misses the pattern in one way: three characters after the dash, seven of them,
  // another file's name, and another suffix. They may belong to the user, so they have to stay.
  const std::vector<std::string> kept = {"Show.wbrm.tmp-abc", "Show.wbrm.tmp-a1B2c3d", "Other.wbrm.tmp-a1B2c3",
                                         "Show.wbrm.part"};
  const std::function<void()> operations[] = {[&] { app->save_worskpace(show.string()); },
                                              [&] { app->load_workspace_((show / "Show.wbrm").string()); }};
  for (const auto& operation : operations) {
    for (const auto& names : {stale, kept}) {
      // Both lists are written anew for each operation, because the save in the first round has
      // already removed the stale names that the load has to find.
      for (const std::string& name : names) {
        std::ofstream(show / name) << "partial";
      }
    }
    ui.boxes.clear();
    operation();
    EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
    for (const std::string& name : stale) {
      EXPECT_FALSE(fs::exists(show / name)) << name;
    }
    for (const std::string& name : kept) {
      EXPECT_TRUE(fs::exists(show / name)) << name;
    }
  }
}

// A texture added under Textures is the show's: saved, and listed again when the show is opened, with its pixels;
// one deleted from the list is not saved again.
TEST_F(Backend, TexturesAddedUnderTexturesAreSavedAndListedAfterReopening) {
  app->init_editor();
  utils::Image image({2, 2}, utils::pixel::rgba8);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    // Gives each byte its own value: 13 times the index stays below 256 up to index 19, so the 16
    // bytes of a 2 by 2 image with four bytes a pixel run from 0 to 195 without a repeat.
    image.data[i] = static_cast<unsigned char>(i * 13);
  }
  const fs::path png = temp_dir() / "wall.png";
  utils::write_png(png.string(), image);
  // The reference is taken once and used again after both loads, so a load has to refill this
  // store and must not put another in its place.
  assets::ITextureStore& textures = app->get_assets_manager().get_texture_store();
  textures.import_texture(png.string(), "Wall");
  textures.import_texture(png.string(), "Floor");
  const auto names = [&textures] {
    std::vector<std::string> listed;
    for (const auto& texture : textures.list_textures()) {
      listed.push_back(texture->name);
    }
    return listed;
  };
  const fs::path show = temp_dir() / "Show";
  app->save_worskpace(show.string());
  ASSERT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;

  // Removes Wall from the open list only, without a save, so the lists in memory and on disk
  // differ when the show is loaded.
  textures.remove_texture(textures.list_textures().front());
  ASSERT_EQ(names(), (std::vector<std::string>{"Floor"}));
  app->load_workspace_((show / "Show.wbrm").string());
  ASSERT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
  EXPECT_EQ(names(), (std::vector<std::string>{"Wall", "Floor"})) << "the saved list, not the open one";
  const auto wall = textures.list_textures().front();
  EXPECT_EQ(wall->views.at(0).meta.size.width, 2u);

  // Deleted from the list, it is gone from the next save.
  textures.remove_texture(wall);
  app->save_worskpace(show.string());
  app->load_workspace_((show / "Show.wbrm").string());
  ASSERT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
  EXPECT_EQ(names(), (std::vector<std::string>{"Floor"}));
}

// A save writes only inside the show's folder: a member folder that a link leads out of fails the save before
// anything is written, and the file outside keeps its bytes and its inode.
TEST_F(Backend, SaveNeverWritesThroughALinkOutOfTheShow) {
  app->init_editor();
  const fs::path outside = temp_dir() / "outside";
  fs::create_directories(outside / "workspace");
  std::ofstream(outside / "Cam_Points.json") << "[]";
  std::ofstream(outside / "workspace" / "master.json") << "outside";
  // Comparing inodes catches what comparing text cannot: a file that was replaced by a renamed
  // copy with the same bytes has a new inode. A failed stat gives 0, which differs from the number
  // noted before if the file has vanished.
  const auto inode = [](const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t points = inode(outside / "Cam_Points.json");
  const ino_t master = inode(outside / "workspace" / "master.json");
  for (const char* member : {"tool_ui", "workspace"}) {
    SCOPED_TRACE(member);
    ui.boxes.clear();
    const fs::path show = temp_dir() / (std::string("Show_") + member);
    app->save_worskpace(show.string());
    ASSERT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
    // Kept to show that the refused save did not rewrite the workspace file either, although that
    // file lies inside the show.
    const std::string file_before = file_text(show / ("Show_" + std::string(member) + ".wbrm"));
    fs::remove_all(show / member);
    // The link leads to a folder that already holds a file of the kind a save could put there:
    // Cam_Points.json for the tool folder and master.json for the scene folder. A write through
    // the link would therefore hit one of them.
    fs::create_symlink(std::string(member) == "tool_ui" ? outside : outside / "workspace", show / member);
    ui.boxes.clear();
    app->save_worskpace(show.string());
    ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Save Failed"}));
    EXPECT_NE(ui.boxes.front().info.message.find(member), std::string::npos) << ui.boxes.front().info.message;
    EXPECT_EQ(file_text(outside / "Cam_Points.json"), "[]");
    EXPECT_EQ(inode(outside / "Cam_Points.json"), points);
    EXPECT_EQ(file_text(outside / "workspace" / "master.json"), "outside");
    EXPECT_EQ(inode(outside / "workspace" / "master.json"), master);
    // The only entry allowed is master.json. A temporary file or a texture folder left by the save
    // would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside / "workspace"), fs::directory_iterator{}), 1)
        << "nothing made beside it";
    // The link must also survive: replacing it with a real folder would avoid the write outside
    // but discard what the user set up.
    EXPECT_TRUE(fs::is_symlink(show / member));
    EXPECT_EQ(file_text(show / ("Show_" + std::string(member) + ".wbrm")), file_before);
  }
}

// A reopened show has the materials it was saved with, under their names: the library's own one too, and a new
// primitive wears the show's "Default" as it did before the save, rather than a "Default_1" of its own.
TEST_F(Backend, ReopenedShowKeepsItsMaterialNames) {
  app->init_editor();
  const std::vector<std::string> before = library().list_materials();
  ASSERT_EQ(before, (std::vector<std::string>{"default_material", "Default"}));
  const fs::path show = temp_dir() / "Show";
  app->save_worskpace(show.string());
  app->load_workspace_((show / "Show.wbrm").string());
  ASSERT_TRUE(ui.boxes.empty()) << ui.boxes.front().info.message;
  EXPECT_EQ(library().list_materials(), before);
  // Returns the first material itself and not its name, so the comparison at the end proves that
  // the sphere and the reloaded cube share one object, where two materials of equal name would
  // fail it.
  const auto worn = [](const std::shared_ptr<engine::IGameObject>& object) {
    return object->get_component<engine::MaterialComponent>()->materials().front().lock();
  };
  auto sphere = app->make_scene_builder()->add_sphere();
  engine->scene().add_obj(sphere, nullptr);
  EXPECT_EQ(library().list_materials(), before);
  EXPECT_EQ(worn(sphere), worn(engine->scene().find_obj("Cube")));
}

TEST_F(Backend, SaveIntoAFolderThatCannotBeMadeEndsInABox) {
  app->init_editor();
  // Neither "no" nor "such" exists, and a save is expected to fail here and not to make the
  // missing parents.
  EXPECT_NO_THROW(app->save_worskpace((temp_dir() / "no" / "such" / "Show").string()));
  ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Save Failed"}));
  // No save has succeeded in this test, so there is no current show and the optional folder stays
  // empty.
  EXPECT_FALSE(app->get_tool_ui_dir());
  EXPECT_EQ(roots().size(), 5u);
}

TEST_F(Backend, SubGroupAndModelBoxes) {
  app->init_editor();
  // Nothing is selected yet, so the export has no object to write and says so in a box.
  app->export_selected_obj_sub_group(temp_dir() / "nothing");
  ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Export Failed"}));

  auto cube = engine->scene().root_objects()[3];
  app->select_object(cube);
  // The path has no extension: the export adds ".sub_grp" itself, and the import further down has
  // to spell it out.
  const fs::path base = temp_dir() / "cube";
  app->export_selected_obj_sub_group(base);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].info.title, "Export Success");
  EXPECT_EQ(ui.boxes[1].info.message, "Obj Saved to " + base.generic_string() + ".sub_grp");
  EXPECT_EQ(ui.boxes[1].info.first_button, "Done");

  app->export_selected_obj_sub_group(temp_dir() / "no_folder" / "cube");
  EXPECT_EQ(ui.boxes.back().info.title, "Export Failed") << "an unwritten file is no success";

  app->import_obj_sub_group(base.string() + ".sub_grp");
  EXPECT_EQ(ui.boxes.back().info.title, "Import Success");
  EXPECT_EQ(roots().size(), 6u);
  const fs::path broken = temp_dir() / "broken.sub_grp";
  // The header and the mesh table are there, but the file stops right after a mesh begins, so the
  // parser runs out of input inside it.
  std::ofstream(broken) << "\nOstrel_SubGroup;Spec Version=0.0.1\nMesh_Table;Version=0.0.1\nBegin_Mesh 0\n";
  const std::pair<fs::path, std::string> bad_files[] = {{broken, "Unexpected end of file"},
                                                        {temp_dir() / "missing.sub_grp", "Cannot Open File"}};
  for (const auto& [bad, why] : bad_files) {
    EXPECT_NO_THROW(app->import_obj_sub_group(bad));
    EXPECT_EQ(ui.boxes.back().info.title, "Import Failed");
    EXPECT_EQ(ui.boxes.back().info.message, "SubGroup Import Failed: " + bad.generic_string() + ": " + why);
  }
  // Still the five editor roots and the one good import: the two failed imports added nothing, not
  // even a part of a group.
  EXPECT_EQ(roots().size(), 6u);

  const std::string missing = (temp_dir() / "missing.obj").generic_string();
  // A missing file is noticed in the call itself, so the result and the box are there without a
  // call to finish_imports.
  EXPECT_FALSE(app->import_3D_obj(temp_dir() / "missing.obj").ok);
  EXPECT_EQ(ui.boxes.back().info.title, "Import Object Failed");
  EXPECT_EQ(ui.boxes.back().info.message, "Object Import From " + missing + " Failed: " + missing + " does not exist");
  // A caller that shows the failure itself gets it with no box.
  const std::size_t boxes = ui.boxes.size();
  // The second argument turns the box off. The returned message is the one the box before it
  // showed, so a caller can display it in its own way.
  EXPECT_EQ(app->import_3D_obj(temp_dir() / "missing.obj", false).message, ui.boxes.back().info.message);
  EXPECT_EQ(ui.boxes.size(), boxes);

  engine->scene().remove_obj(cube);
  // The test's own pointer has to go as well, or it would keep the removed cube alive and the
  // selection would still find it.
  cube.reset();
  app->export_selected_obj_sub_group(base);
  EXPECT_EQ(ui.boxes.back().info.title, "Export Failed") << "a deleted selection is none";
}

TEST_F(Backend, SkyboxAndModelImport) {
  utils::Image faces[6];
  // A skybox takes six faces, one for each side of a cube; all of them are given the same square
  // size here.
  for (auto& face : faces) {
    face = utils::Image({4, 4}, utils::pixel::rgba8);
  }
  app->create_skybox(faces);
  // init_editor was not called, so the skybox is the only root. It also shows that neither this
  // nor the model import below needs the editor objects.
  ASSERT_EQ(roots(), (std::vector<std::string>{"SkyBox"}));
  EXPECT_TRUE(engine->scene().root_objects().front()->has_component<engine::SkyboxComponent>());
  EXPECT_TRUE(log.contains("info Syk Box Create"));

  const fs::path model = temp_dir() / "tri.obj";
  std::ofstream(model) << "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  app->import_3D_obj(model);
  finish_imports(*app);
  ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Imported Object Done"}));
  EXPECT_EQ(ui.boxes.front().info.message, "Object Import From " + model.generic_string() + " Done");
  EXPECT_EQ(roots().size(), 2u);
}

// A model is read off the frame: the call returns while the read runs, the model is listed as loading
// until its box comes, and the box says what happened: why an import failed, or that a model of lines
// came in as an empty group. A read still running when the editor closes is stopped.
TEST_F(Backend, AModelIsReadOffTheFrameAndItsBoxSaysWhatHappened) {
  const fs::path fifo = temp_dir() / "fifo.obj";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path lines = temp_dir() / "lines.obj";
  // The "l" record joins the three points into a line. With no "f" record there are no triangles,
  // so the file is valid but has nothing to draw.
  std::ofstream(lines) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2 3\n";
  const struct {
    fs::path path;
    std::string title;
    std::string message;
  } cases[] = {
      {fifo, "Import Object Failed",
       "Object Import From " + fifo.generic_string() + " Failed: the path names a FIFO, not a model file"},
      {lines, "Imported Object Done",
       "Object Import From " + lines.generic_string() +
           " Done\nThe model has no triangles, only points, lines or empty meshes, which are not imported: it comes "
           "in as an empty group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ui.boxes.clear();
    app->import_3D_obj(c.path);
    finish_imports(*app);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes.front().info.title, c.title);
    EXPECT_EQ(ui.boxes.front().info.message, c.message);
  }
  // Two imports but one root: the FIFO added nothing, and the model of lines came in as its empty
  // group.
  EXPECT_EQ(roots().size(), 1u);

  // A trial that does not end stands for a long read.
  const fs::path program = ostrel::modelIO::trial_reader();
  const fs::path hang = temp_dir() / "hang.sh";
  // With exec the shell becomes the sleep itself, so stopping the one process ends it and leaves
  // no sleeping child behind.
  std::ofstream(hang) << "#!/bin/sh\nexec sleep 300\n";
  fs::permissions(hang, fs::perms::owner_all);
  // The reader program is a setting outside the fixture, so the old path, saved above, is put back
  // once the back end is gone; otherwise later imports in this process would hang.
  ostrel::modelIO::set_trial_reader(hang);
  ui.boxes.clear();
  app->import_3D_obj(lines);
  // One read is counted as still running. The script sleeps for 300 seconds, so the read cannot
  // have ended by itself at this point.
  EXPECT_EQ(app->finish_imports(), 1u);
  ASSERT_EQ(app->models_loading().size(), 1u);
  EXPECT_EQ(app->models_loading().front().first, lines);
  EXPECT_TRUE(ui.boxes.empty());
  // Destroys the back end while the read is still running, as closing the editor would. No box may
  // follow, and the later reset in TearDown then finds the pointer already empty.
  app.reset();
  ostrel::modelIO::set_trial_reader(program);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(Backend, CloseAsksFirst) {
  app->close_button_triggered();
  ASSERT_EQ(ui.boxes.size(), 1u);
  const NotificationInfo& info = ui.boxes.front().info;
  EXPECT_EQ(info.title, "Application Close");
  EXPECT_EQ(info.message, "Do you want to close the Application?");
  EXPECT_EQ(info.first_button, "Yes");
  // The second button is optional, and giving it is what makes this box a question with two
  // answers.
  EXPECT_EQ(info.second_button, std::optional<std::string>("No"));
  // The same stored callback is called twice, first with No and then with Yes, to show that only
  // Yes closes the application.
  ui.boxes.front().answer(false);
  EXPECT_FALSE(log.contains("info Application Close"));
  ui.boxes.front().answer(true);
  EXPECT_TRUE(log.contains("info Application Close"));
  engine->run(); // returns at once: the stop flag is set
}

TEST_F(Backend, DefaultDirectory) {
  app->set_default_dir("/srv/shows");
  EXPECT_EQ(app->get_default_path(), "/srv/shows");
  EXPECT_TRUE(ui.boxes.empty());
  app->set_default_dir("");
  ASSERT_EQ(ui.titles(), (std::vector<std::string>{"Default Directory Set Error"}));
  // The reason given by the configuration, "Empty Path", is placed between "Error: " and a
  // question mark.
  EXPECT_EQ(ui.boxes.front().info.message, "Error: Empty Path?");
  EXPECT_EQ(ui.boxes.front().info.first_button, "Done");
}

} // namespace
} // namespace model_test
