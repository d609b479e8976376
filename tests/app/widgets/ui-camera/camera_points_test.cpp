// The camera-points file: the writer's exact text, a round trip, the reader's leniency and errors (a crafted
// table), a bad file that keeps the current points, failed writes reported as failures, the widget's save and
// load with the workspace folder, the dialogs' checks, and dialog answers that arrive through the mailbox.

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/widgets/camera_points.h"
#include "app/widgets/jump_pos_block.h"
#include <spdlog/sinks/ostream_sink.h>

#include "base/logger.h"
#include "tests/app/widgets/ui-camera/camera_fixture.h"

// Every fsync of the process, by the kind of what it syncs: a writer's durability shows in the calls it makes.
namespace {
std::atomic<int> synced_files{0};
std::atomic<int> synced_folders{0};
} // namespace

extern "C" int fsync(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0) {
    (S_ISDIR(status.st_mode) ? synced_folders : synced_files) += 1;
  }
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace ostrel::kelvo {
namespace {

namespace fs = std::filesystem;
using cam_wid::CamPoint;
using cam_wid::CamPoints;

CamPoint point(std::string name, glm::vec3 t, glm::vec3 r = {0, 0, 0}, glm::vec3 s = {1, 1, 1}) {
  CamPoint p;
  p.translate = t;
  p.rotate = r;
  p.scale = s;
  p.name = std::move(name);
  return p;
}

struct TempDir {
  TempDir() {
    path = fs::temp_directory_path() / ("cam_points_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  static inline int counter = 0;
  fs::path path;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(CameraPointsFile, WriterTextAndRoundTrip) {
  EXPECT_EQ(cam_wid::camera_points_text({}), "null\n");
  EXPECT_TRUE(cam_wid::parse_camera_points("null\n").empty());
  EXPECT_EQ(cam_wid::camera_points_text({point("A", {1, 2.5F, -3})}),
            "[\n    {\n        \"Name\": \"A\",\n        \"Position\": {\n            \"Rotate\": {\n"
            "                \"x\": 0.0,\n                \"y\": 0.0,\n                \"z\": 0.0\n            },\n"
            "            \"Scale\": {\n                \"x\": 1.0,\n                \"y\": 1.0,\n"
            "                \"z\": 1.0\n            },\n            \"Translate\": {\n"
            "                \"x\": 1.0,\n                \"y\": 2.5,\n                \"z\": -3.0\n            }\n"
            "        }\n    }\n]\n");
  const CamPoints points{point("Stage 100% \"wide\"", {0.1F, -7.25F, 1e6F}, {0.3F, -1.2F, 3.1F}, {2, 2, 2}),
                         point("", {0, 0, 0}), point("Bühne ☆", {1, 1, 1}), point("Stage 100% \"wide\"", {5, 5, 5})};
  TempDir dir;
  cam_wid::write_camera_points_file(dir.path / "Cam_Points.json", points);
  EXPECT_EQ(cam_wid::read_camera_points_file(dir.path / "Cam_Points.json"), points);
  EXPECT_FALSE(fs::exists(dir.path / "Cam_Points.json.part"));
}

// The file is written as the workspace file is: synced under a temporary name, renamed over the old file (whose
// permissions it keeps), and the rename synced with the folder; nothing else is left beside it.
TEST(CameraPointsFile, WriteIsDurable) {
  TempDir dir;
  const fs::path file = dir.path / "Cam_Points.json";
  cam_wid::write_camera_points_file(file, {point("A", {1, 2, 3})});
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  const int files = synced_files;
  const int folders = synced_folders;
  cam_wid::write_camera_points_file(file, {point("B", {4, 5, 6})});
  EXPECT_EQ(synced_files - files, 1);
  EXPECT_EQ(synced_folders - folders, 1);
  EXPECT_EQ(cam_wid::read_camera_points_file(file), (CamPoints{point("B", {4, 5, 6})}));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    EXPECT_EQ(entry.path(), file);
  }
}

const char* const point_a = R"({"Name":"a","Position":{"Translate":{"x":1,"y":2,"z":3},"Rotate":{"x":0,"y":0,"z":0},
                                "Scale":{"x":1,"y":1,"z":1}}})";

TEST(CameraPointsFile, CraftedFiles) {
  struct Case {
    std::string text;
    std::vector<std::string> names; // on success
    std::string error;              // part of the error's text, empty on success
  };
  const std::string b = R"({"Name":"b","Position":{"Translate":{"x":1,"y":true,"z":2.5},"Rotate":{"x":-1,"y":false,
                           "z":18446744073709551615},"Scale":{"z":1,"y":1,"x":1}}})";
  const std::string no_scale =
      R"({"Name":"c","Position":{"Translate":{"x":1,"y":2,"z":3},"Rotate":{"x":0,"y":0,"z":0}}})";
  const Case cases[] = {
      {"null", {}, ""},
      {"[]", {}, ""},
      {std::string("[") + point_a + "," + b + "]", {"a", "b"}, ""},
      // A top-level object gives its member values in key order.
      {std::string(R"({"z":)") + b + R"(,"m":)" + point_a + "}", {"a", "b"}, ""},
      {std::string("[") + point_a + "," + no_scale + "]", {}, "type must be number, but is null"},
      {R"([{"Name":5,"Position":{}}])", {}, "type must be string, but is number"},
      {R"([{"Position":{}}])", {}, "type must be string, but is null"},
      {R"([{"Name":"x","Position":{"Translate":{"x":"1","y":2,"z":3}}}])", {}, "type must be number, but is string"},
      {"[1]", {}, "type must be string, but is null"},
      {"\"text\"", {}, "type must be string, but is null"},
      {"[", {}, "parse_error"},
      {"", {}, "parse_error"},
      {std::string("[") + point_a + "] // note", {}, "parse_error"},
      {std::string("[") + point_a + "] x", {}, "parse_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const CamPoints points = cam_wid::parse_camera_points(c.text);
      ASSERT_TRUE(c.error.empty()) << "read without the error " << c.error;
      ASSERT_EQ(points.size(), c.names.size());
      for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].name, c.names[i]);
      }
    } catch (const nlohmann::json::exception& e) {
      EXPECT_FALSE(c.error.empty()) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  // A number no float can hold is refused: it would be saved as null and the file could not be read again.
  EXPECT_THROW(cam_wid::parse_camera_points(R"([{"Name":"far","Position":{"Translate":{"x":1e39,"y":0,"z":0},
                                                "Rotate":{"x":0,"y":0,"z":0},"Scale":{"x":1,"y":1,"z":1}}}])"),
               std::range_error);
  // Booleans read as 1 and 0, big unsigned numbers as floats.
  const CamPoints read = cam_wid::parse_camera_points("[" + b + "]");
  EXPECT_EQ(read[0].translate, glm::vec3(1, 1, 2.5F));
  EXPECT_EQ(read[0].rotate, glm::vec3(-1, 0, 18446744073709551615.0F));
}

TEST(CameraPointsFile, BadFileKeepsTheCurrentPoints) {
  TempDir dir;
  std::unique_ptr<cam_wid::Interpolator> glide;
  cam_wid::JumpPosBlock block(glide);
  block.add_point("kept", {{4, 5, 6}, {0, 0, 0}, {1, 1, 1}});
  const CamPoints before = block.points();
  write_text(dir.path / "bad.json", std::string("[") + point_a + R"(,{"Name":"c","Position":{}}])");
  EXPECT_THROW(block.read_camera_points(dir.path / "bad.json"), nlohmann::json::type_error);
  EXPECT_EQ(block.points(), before);
  EXPECT_THROW(block.read_camera_points(dir.path / "missing.json"), std::runtime_error);
  EXPECT_EQ(block.points(), before);
  write_text(dir.path / "good.json", std::string("[") + point_a + "]");
  block.read_camera_points(dir.path / "good.json");
  ASSERT_EQ(block.points().size(), 1u);
  EXPECT_EQ(block.points()[0].name, "a");
}

TEST(CameraPointsFile, FailedWriteIsAFailureAndKeepsTheOldFile) {
  TempDir dir;
  // The process-wide logger, written into `log` for the length of the test.
  std::ostringstream log;
  auto logger =
      std::make_shared<spdlog::logger>("cam_points_write_test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  logger->set_level(spdlog::level::trace);
  utils::set_logger(logger);
  struct Reset {
    ~Reset() { utils::reset_logger(); }
  } reset;
  std::unique_ptr<cam_wid::Interpolator> glide;
  cam_wid::JumpPosBlock block(glide);
  block.add_point("p", {});
  EXPECT_THROW(block.write_camera_points(dir.path / "no_such_folder" / "Cam_Points.json"), std::runtime_error);
  EXPECT_FALSE(log.str().find("Camera Position saved to file") != std::string::npos);
  // The target is a folder: the write fails and what is there stays.
  fs::create_directories(dir.path / "taken.json");
  write_text(dir.path / "taken.json" / "inside", "x");
  EXPECT_THROW(block.write_camera_points(dir.path / "taken.json"), std::runtime_error);
  EXPECT_EQ(read_text(dir.path / "taken.json" / "inside"), "x");
  EXPECT_FALSE(fs::exists(dir.path / "taken.json.part"));
  block.write_camera_points(dir.path / "ok.json");
  EXPECT_TRUE(log.str().find("Camera Position saved to file " + (dir.path / "ok.json").string()) != std::string::npos);
}

TEST(CameraPointsFile, WidgetSavesAndLoadsWithTheWorkspace) {
  TempDir dir;
  test_cam::WidgetFixture fx;
  fx.widget->jump_block().add_point("one", {{1, 2, 3}, {0, 0.5F, 0}, {1, 1, 1}});
  fx.widget->jump_block().add_point("two", {{-1, 0, 9}, {0, 0, 0}, {2, 2, 2}});
  fx.widget->save(dir.path);
  ASSERT_TRUE(fs::exists(dir.path / "Cam_Points.json"));

  test_cam::WidgetFixture other;
  other.widget->jump_block().add_point("old", {});
  other.widget->load(dir.path / "elsewhere"); // no file there: the points stay
  EXPECT_EQ(other.widget->jump_block().points().size(), 1u);
  other.widget->load(dir.path);
  EXPECT_EQ(other.widget->jump_block().points(), fx.widget->jump_block().points());

  // A broken file is shown as an error and keeps the points; the editor goes on.
  write_text(dir.path / "Cam_Points.json", "[{\"Name\": 1}]");
  other.widget->load(dir.path);
  EXPECT_EQ(other.widget->jump_block().points(), fx.widget->jump_block().points());
  EXPECT_EQ(other.popups.front_title(), "error");

  // An empty list is written as null and loads as no points.
  test_cam::WidgetFixture empty;
  empty.widget->save(dir.path);
  EXPECT_EQ(read_text(dir.path / "Cam_Points.json"), "null\n");
  other.widget->load(dir.path);
  EXPECT_TRUE(other.widget->jump_block().points().empty());

  // A save that cannot be written is an error shown to the user, not a success.
  fx.widget->save(dir.path / "gone");
  EXPECT_EQ(fx.popups.front_title(), "error");
}

// The cameras frame the show again as they did when it was saved, each by its name; a camera the file does not
// name, or a name no camera has, changes nothing, and a broken file or a FIFO is an error that keeps the framing.
TEST(CameraPointsFile, WidgetKeepsTheCamerasFramingWithTheWorkspace) {
  TempDir dir;
  test_cam::WidgetFixture fx;
  const auto main = test_cam::add_camera(fx.scene, "Main Camera");
  const auto side = test_cam::add_camera(fx.scene, "Side");
  test_cam::transform_of(main).translate = glm::vec3(4, 5, -6);
  test_cam::transform_of(main).rotate = glm::vec3(0.25F, -0.5F, 0);
  test_cam::transform_of(side).translate = glm::vec3(-1, 2, 3);
  fx.widget->save(dir.path);
  ASSERT_TRUE(fs::is_regular_file(dir.path / "Camera_Framing.json"));

  test_cam::WidgetFixture other;
  const auto reopened = test_cam::add_camera(other.scene, "Main Camera");
  const auto extra = test_cam::add_camera(other.scene, "Extra");
  test_cam::transform_of(extra).translate = glm::vec3(7, 7, 7);
  other.widget->load(dir.path);
  EXPECT_EQ(cam_wid::camera_transform(*reopened), cam_wid::camera_transform(*main));
  EXPECT_EQ(test_cam::transform_of(extra).translate, glm::vec3(7, 7, 7));

  // Also without camera points beside it.
  fs::remove(dir.path / "Cam_Points.json");
  test_cam::transform_of(reopened).translate = glm::vec3(0, 0, 0);
  other.widget->load(dir.path);
  EXPECT_EQ(cam_wid::camera_transform(*reopened), cam_wid::camera_transform(*main));

  const cam_wid::CamTransform framed = cam_wid::camera_transform(*reopened);
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a broken file");
    test_cam::WidgetFixture broken;
    const auto camera = test_cam::add_camera(broken.scene, "Main Camera");
    cam_wid::set_camera_transform(*camera, framed);
    fs::remove(dir.path / "Camera_Framing.json");
    if (fifo) {
      ASSERT_EQ(::mkfifo((dir.path / "Camera_Framing.json").c_str(), 0600), 0);
    } else {
      write_text(dir.path / "Camera_Framing.json", "[{\"Name\": 1}]");
    }
    broken.widget->load(dir.path);
    EXPECT_EQ(broken.popups.front_title(), "error");
    EXPECT_EQ(cam_wid::camera_transform(*camera), framed);
  }
}

TEST(CameraPointsDialogs, LoadAndSaveChecks) {
  TempDir dir;
  write_text(dir.path / "pts.json", "null");
  std::unique_ptr<cam_wid::Interpolator> glide;
  cam_wid::JumpPosBlock block(glide);
  struct LoadCase {
    std::string path;
    std::optional<std::string> warning;
    std::string error;
  };
  const LoadCase loads[] = {
      {"", "Filename Empty Warning", ""},
      {(dir.path / "none.json").string(), "File Verification Warning",
       (dir.path / "none.json").string() + " does not exist"},
      {dir.path.string(), "File Verification Warning", dir.path.string() + " is not a regular file"},
      {(dir.path / "pts.json").string(), std::nullopt, ""},
  };
  for (const auto& c : loads) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(block.load_warning(c.path), c.warning);
    EXPECT_EQ(block.last_error(), c.error);
  }
  struct SaveCase {
    std::string folder;
    std::string name;
    std::optional<std::string> warning;
  };
  const std::string folder = dir.path.string() + "/";
  const SaveCase saves[] = {
      {"", "", "Save Path Empty Warning"}, // the folder is checked first
      {"", "a.json", "Save Path Empty Warning"},
      {(dir.path / "missing").string(), "", "No Write Permission Warning"},
      {folder, "", "Filename Empty Warning"},
      {folder, "a.JSON", "Filename Verification Warning"},
      {folder, "a.txt", "Filename Verification Warning"},
      {folder, "a.json", std::nullopt},
  };
  for (const auto& c : saves) {
    SCOPED_TRACE(c.folder + "|" + c.name);
    EXPECT_EQ(block.save_warning(c.folder, c.name), c.warning);
  }
  EXPECT_EQ(block.save_warning(folder, "a.txt"), "Filename Verification Warning");
  EXPECT_EQ(block.last_error().rfind("Only .json", 0), 0u) << block.last_error();

  // The save joins folder and name with one "/".
  block.add_point("p", {});
  for (const std::string& f : {folder, dir.path.string()}) {
    block.set_save_folder(f);
    block.set_file_name("joined.json");
    block.save_to_folder();
    EXPECT_EQ(cam_wid::read_camera_points_file(dir.path / "joined.json"), block.points());
    fs::remove(dir.path / "joined.json");
  }
}

// Drawn: "Load from file" > "Choose File"; the chooser answers on its own thread, and the answer reaches the
// field only through the mailbox, on the user-interface thread.
TEST(CameraPointsDialogs, ChosenPathArrivesThroughTheMailbox) {
  TempDir dir;
  write_text(dir.path / "pts.json", std::string("[") + point_a + "]");
  test_cam::WidgetFixture fx;
  fx.service->tool_ui = dir.path;
  test_cam::add_camera(fx.scene, "Main Camera");
  fx.frame();
  fx.click_in_tab("Jump Positions", {std::string("Load from file")});
  ASSERT_TRUE(ostrel::test::ImGuiHarness::window_shown("Load Camera Points"));
  fx.click("Load Camera Points", "Choose File");
  ASSERT_EQ(fx.service->requests.size(), 1u);
  const auto& request = fx.service->requests[0];
  EXPECT_EQ(request.title, "Choose Camera Positions File");
  EXPECT_TRUE(request.is_file);
  EXPECT_EQ(request.default_folder, dir.path);
  EXPECT_EQ(request.filters, (std::vector<std::string>{".json"}));
  EXPECT_EQ(request.file_type, 4);

  std::thread chooser([&] { fx.service->answer(ui::FileRetInfo{true, "OK", (dir.path / "pts.json").string()}); });
  chooser.join();
  EXPECT_EQ(fx.widget->jump_block().load_path(), ""); // not written from the chooser's thread
  fx.frame();
  EXPECT_EQ(fx.widget->jump_block().load_path(), (dir.path / "pts.json").string());
  fx.click("Load Camera Points", "Load");
  fx.frame();
  EXPECT_FALSE(ostrel::test::ImGuiHarness::window_shown("Load Camera Points"));
  ASSERT_EQ(fx.widget->jump_block().points().size(), 1u);
  EXPECT_EQ(fx.widget->jump_block().points()[0].name, "a");

  // An answer for a widget that is gone by the time it arrives is dropped unrun.
  auto answer = fx.service->answer;
  fx.widget.reset();
  std::thread late([&] { answer(ui::FileRetInfo{true, "OK", "/late.json"}); });
  late.join();
  EXPECT_EQ(fx.popups.mailbox().drain(), 0u);
  EXPECT_EQ(fx.popups.mailbox().dropped(), 1u);
}

// Drawn: "Save To File" with an empty name warns and writes nothing.
TEST(CameraPointsDialogs, SaveDialogWarnsOnEmptyName) {
  TempDir dir;
  test_cam::WidgetFixture fx;
  test_cam::add_camera(fx.scene, "Main Camera");
  fx.service->default_dir = dir.path;
  fx.frame();
  fx.widget->jump_block().add_point("p", {});
  fx.click_in_tab("Jump Positions", {std::string("Save To File")});
  ASSERT_TRUE(ostrel::test::ImGuiHarness::window_shown("SaveCamPosition"));
  EXPECT_EQ(fx.widget->jump_block().save_folder(), dir.path.string());
  fx.click("SaveCamPosition", "Save");
  fx.frame();
  EXPECT_TRUE(ostrel::test::ImGuiHarness::window_shown("Filename Empty Warning"));
  EXPECT_TRUE(fx.ui.shows("Filename cannot be empty. File Not Saved"));
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// Drawn: "Save" onto a file that exists asks first, as the other saves do; "No" keeps the file, "Yes" replaces it.
TEST(CameraPointsDialogs, SaveOverAnExistingFileAsksFirst) {
  TempDir dir;
  const fs::path file = dir.path / "pts.json";
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "Yes" : "No");
    write_text(file, "earlier");
    test_cam::WidgetFixture fx;
    test_cam::add_camera(fx.scene, "Main Camera");
    fx.service->default_dir = dir.path;
    fx.frame();
    fx.widget->jump_block().add_point("p", {});
    fx.widget->jump_block().set_file_name("pts.json");
    fx.click_in_tab("Jump Positions", {std::string("Save To File")});
    fx.click("SaveCamPosition", "Save");
    fx.frames(2);
    ASSERT_EQ(fx.popups.front_title(), "Replace File");
    EXPECT_TRUE(fx.ui.shows(file.string() + " exists already. Replace it?"));
    EXPECT_FALSE(ostrel::test::ImGuiHarness::window_shown("SaveCamPosition"));
    EXPECT_EQ(read_text(file), "earlier");
    fx.click("Replace File", replace ? "Yes" : "No");
    fx.frame();
    EXPECT_EQ(fx.popups.size(), 0u);
    if (replace) {
      EXPECT_EQ(cam_wid::read_camera_points_file(file), fx.widget->jump_block().points());
    } else {
      EXPECT_EQ(read_text(file), "earlier");
    }
  }
}

// Seeds for the camera-points fuzzer, written by the writer when KELVO_CAMERA_POINTS_SEEDS names a folder.
TEST(CameraPointsFile, WritesFuzzSeeds) {
  const char* folder = std::getenv("KELVO_CAMERA_POINTS_SEEDS");
  if (folder == nullptr) {
    GTEST_SKIP() << "KELVO_CAMERA_POINTS_SEEDS not set";
  }
  const std::vector<CamPoints> lists{
      {},
      {point("Intro", {0, 1.5F, -4})},
      {point("Stage left", {-3, 1, 2}, {0.1F, -0.7F, 0}, {1, 1, 1}), point("Close-up 100%", {0, 0.2F, -0.5F}),
       point("Bühne", {9, 9, 9}, {3.14F, 0, 0}, {2, 2, 2})},
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    cam_wid::write_camera_points_file(fs::path(folder) / ("points_" + std::to_string(i) + ".json"), lists[i]);
  }
}

} // namespace
} // namespace ostrel::kelvo
