// The workspace manager on lavapipe: whole workspaces through the real
// writer and reader in both layouts, loads of broken folders that must leave
// the open workspace alone, and saves that fail or are killed part-way.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/workspace/manager/workspace_manager.h"
#include "fixture/show.h"
#include "support/gpu_test.h"
#include "tests/engine/fake_media.h"
#include "tests/support/later.h"
#include "tests/support/permissions_held.h"

extern char** environ;

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;
using nlohmann::json;
namespace fs = std::filesystem;
using manager_test::describe;
using manager_test::DescribeOptions;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// `parts` appear in `text` in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    ASSERT_NE(at, std::string::npos) << part << " in " << text;
  }
}

// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// `copy` becomes a copy of `folder`, then `damage` runs on it.
void damaged_copy(const fs::path& folder, const fs::path& copy, const std::function<void()>& damage) {
  fs::remove_all(copy);
  fs::copy(folder, copy, fs::copy_options::recursive);
  damage();
}

class WorkspaceManagerTest : public test_support::GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    root = fs::temp_directory_path() / ("ws_manager_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    folder = root / "workspace";
    scene = std::make_unique<engine::Scene>(nullptr);
    media = std::make_unique<MediaAssets>();
    manager = make_workspace_manager([this]() -> engine::Scene& { return *scene; }, library, *device, *media);
    manager_test::register_test_serializers(*manager);
    editor = manager_test::make_editor_objects(*scene);
    manager->set_editor_objects(editor);
  }
  void TearDown() override {
    // Materials hold textures, whose deleters need the device.
    manager.reset();
    scene.reset();
    library.clear();
    media.reset();
    fs::remove_all(root);
    GpuTest::TearDown();
  }

  // The open scene becomes the editor objects and show `variant`, with materials of its own.
  void show(int variant) {
    const auto roots = std::as_const(*scene).root_objects();
    for (const auto& object : roots) {
      scene->remove_obj(object);
    }
    library.clear();
    for (const auto& object : editor) {
      scene->add_obj(object, nullptr);
    }
    manager_test::build_show(*ctx, library, *scene, variant);
  }
  json shown(DescribeOptions options = {}) {
    options.skip = editor;
    return describe(*scene, *ctx, options);
  }
  WorkspaceResult load(const fs::path& path) {
    return manager->load(path.string(), [](std::string_view text) { ADD_FAILURE() << "media error " << text; });
  }
  bool editor_objects_first() const {
    const auto& roots = std::as_const(*scene).root_objects();
    return roots.size() >= editor.size() && std::equal(editor.begin(), editor.end(), roots.begin());
  }

  fs::path root, folder;
  backend::MaterialLibrary library;
  std::unique_ptr<engine::Scene> scene;
  std::unique_ptr<MediaAssets> media;
  Workspace manager;
  std::vector<std::shared_ptr<engine::IGameObject>> editor;
};

// [SECTION] Files

TEST(WorkspaceFolderFiles, JsonFileReadsItsFirstValueAndNullWhenMissing) {
  const fs::path path = fs::temp_directory_path() / ("ws_files_" + std::to_string(::getpid()) + ".json");
  const std::pair<std::string, json> cases[] = {
      {"{\"a\": 1}\n", json{{"a", 1}}},
      {"{\"a\": 1} {\"b\": 2}", json{{"a", 1}}},
      {"[1, 2]]]", json{1, 2}},
      {"null\n", json()},
  };
  for (const auto& [text, value] : cases) {
    write_text(path, text);
    EXPECT_EQ(read_json_file(path), value) << text;
  }
  write_text(path, "{\"a\": ");
  EXPECT_THROW(read_json_file(path), std::runtime_error);
  fs::remove(path);
  EXPECT_TRUE(read_json_file(path).is_null());
  // The writer's text: indent 4 and a final line end.
  write_json_file(path, json{{"a", 1}});
  EXPECT_EQ(read_text(path), "{\n    \"a\": 1\n}\n");
  fs::remove(path);
}

// [SECTION] Round trips

class LayoutRoundTrip : public WorkspaceManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LayoutRoundTrip, ReopensTheShowObjectByObject) {
  const bool json_only = GetParam();
  show(0);
  DescribeOptions options;
  options.tangents = !json_only;
  const json saved = shown(options);
  const WorkspaceResult result = manager->save(folder.string());
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "Save Successful");
  for (const char* name : {"master.json", "components.json", "materials.json", "action_tasks.json", "bin_data"}) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  }
  EXPECT_TRUE(fs::is_directory(folder / "Textures"));
  EXPECT_FALSE(fs::exists(staging_folder(folder)));
  EXPECT_FALSE(fs::exists(previous_folder(folder)));
  EXPECT_EQ(read_text(folder / "master.json").find("Main Camera"), std::string::npos);
  if (json_only) {
    // The older layout, written by the JSON table writers from the tables the save gathered.
    DevObjStores& stores = manager->get_stores();
    write_json_file(folder / "textures.json", stores.textures.serialize());
    write_json_file(folder / "samplers.json", stores.samplers.serialize());
    write_json_file(folder / "mesh_points.json", stores.meshes.serialize());
    fs::remove(folder / "bin_data");
  } else {
    // Beside "bin_data" the older layout's tables are not read.
    write_text(folder / "textures.json", "not a table");
  }
  show(1);
  ASSERT_NE(shown(options), saved);

  const WorkspaceResult loaded = load(folder);
  ASSERT_TRUE(loaded.ok) << loaded.message;
  EXPECT_EQ(loaded.message, "Load Successful");
  EXPECT_TRUE(editor_objects_first());
  EXPECT_EQ(shown(options), saved);
  if (json_only) {
    const json now = shown();
    for (const json& mesh : now["catalog"]["meshes"]) {
      EXPECT_TRUE(mesh["has_tangents"].get<bool>()) << mesh["name"];
    }
  }
  EXPECT_EQ(manager->get_components().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "JsonOnly" : "JsonAndBinary"; });

TEST_F(WorkspaceManagerTest, EachSaveGathersItsTablesAfresh) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const std::string components = read_text(folder / "components.json");
  const std::string materials = read_text(folder / "materials.json");
  const std::string tasks = read_text(folder / "action_tasks.json");
  ASSERT_NE(json::parse(tasks)["Tasks"][0]["Refs"].size(), 0u);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  EXPECT_EQ(read_text(folder / "components.json"), components);
  EXPECT_EQ(read_text(folder / "materials.json"), materials);
  EXPECT_EQ(read_text(folder / "action_tasks.json"), tasks) << "no task reference twice";

  // A deleted object's components are not written again.
  scene->remove_obj(scene->find_obj("Floor"));
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const auto count = [](const std::string& text) { return json::parse(text)["Components"].size(); };
  EXPECT_EQ(count(read_text(folder / "components.json")), count(components) - 2);
  EXPECT_EQ(read_text(folder / "master.json").find("Floor"), std::string::npos);
}

// The editor objects are out of the scene while it is written: they come back where they were among the roots,
// so the scene graph shows the order it showed before the save, wherever the user put them.
TEST_F(WorkspaceManagerTest, SaveKeepsTheOrderOfTheRoots) {
  for (const bool show_object_first : {false, true}) {
    SCOPED_TRACE(show_object_first ? "a show object first" : "the editor objects first");
    show(0);
    if (show_object_first) {
      auto& roots = scene->root_objects();
      std::rotate(roots.begin(), roots.end() - 1, roots.end());
    }
    const std::vector<std::shared_ptr<engine::IGameObject>> before = std::as_const(*scene).root_objects();
    ASSERT_TRUE(manager->save(folder.string()).ok);
    EXPECT_EQ(std::as_const(*scene).root_objects(), before);
  }
}

// [SECTION] Loads that fail

TEST_F(WorkspaceManagerTest, FailedLoadLeavesTheOpenWorkspaceAsItWas) {
  show(1);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const fs::path broken = root / "broken";
  const fs::path plain_file = root / "plain_file";
  write_text(plain_file, "x");

  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string message; // part of the expected message; empty for any
  };
  const auto replace = [&](const char* name, std::string text) {
    return [&, name, text] { write_text(broken / name, text); };
  };
  const Case cases[] = {
      {"syntax error in master.json", replace("master.json", "{ \"Objs\": ["), "parse error"},
      {"object without a name", replace("master.json", R"({"Objs":[{"Components":[0]}]})"), "name"},
      {"unknown component", replace("components.json", R"({"Components":[{"key":"Nope","data":null}]})"), "Nope"},
      {"texture past the table", replace("materials.json", R"({"materials":[{"Name":"X","Type":"default",
        "Diffuse_tex":99}]})"),
       "invalid vector subscript"},
      {"truncated bin_data", [&] { fs::resize_file(broken / "bin_data", fs::file_size(broken / "bin_data") / 2); }, ""},
      {"older layout with a bad texture table",
       [&] {
         fs::remove(broken / "bin_data");
         write_text(broken / "textures.json", R"({"Textures":[{"name":"T"}]})");
       },
       ""},
  };

  // The open workspace is a loaded one, so the stores hold its assets.
  show(0);
  ASSERT_TRUE(manager->save((root / "open").string()).ok);
  show(1);
  ASSERT_TRUE(load(root / "open").ok);
  // Media the open workspace plays.
  const auto source = std::make_shared<test::FakeMediaSource>();
  const auto player = std::make_shared<test::FakeMediaPlayer>();
  media->sources().add("Camera Source", MSourceType{source, "Desk Camera", "", false, {}});
  ASSERT_TRUE(media->players().add("Desk Player", player, source, false));
  const json before = shown();
  const std::vector<std::string> material_names = library.list_materials();
  const auto textures = manager->get_stores().textures.get_all();
  const auto materials = manager->get_stores().materials.get_all();
  const auto roots = std::as_const(*scene).root_objects();

  const auto unchanged = [&] {
    EXPECT_EQ(std::as_const(*scene).root_objects(), roots);
    EXPECT_EQ(shown(), before);
    EXPECT_EQ(library.list_materials(), material_names);
    EXPECT_EQ(manager->get_stores().textures.get_all(), textures);
    const auto now = manager->get_stores().materials.get_all();
    ASSERT_EQ(now.size(), materials.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      EXPECT_EQ(now[i].lock(), materials[i].lock());
      EXPECT_TRUE(now[i].lock());
    }
    EXPECT_EQ(manager->get_components().size(), 0u);
    ASSERT_EQ(media->players().entries().size(), 1u);
    EXPECT_EQ(media->players().entries()[0].player, player);
    EXPECT_EQ(media->players().entries()[0].name, "Desk Player");
    ASSERT_EQ(media->sources().get("Camera Source").size(), 1u);
    EXPECT_EQ(media->sources().get("Camera Source")[0].source, source);
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    damaged_copy(folder, broken, c.damage);
    const WorkspaceResult result = load(broken);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    unchanged();
  }

  const std::pair<fs::path, std::string> paths[] = {
      {root / "missing", "Given path \"" + (root / "missing").string() + "\" does not exist. Not Loading Workspace"},
      {plain_file, "Given path \"" + plain_file.string() + "\" is not a directory. Not Loading Workspace"}};
  for (const auto& [path, message] : paths) {
    const WorkspaceResult result = load(path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, message);
    unchanged();
  }

  // The open workspace still saves and loads whole.
  ASSERT_TRUE(manager->save(folder.string()).ok);
  show(1);
  ASSERT_TRUE(load(folder).ok);
  EXPECT_EQ(shown(), before);
}

// A reference past its table fails the load with the store's text first, then the file and the entry.
TEST_F(WorkspaceManagerTest, FailedLoadNamesTheFileAndTheReference) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const fs::path broken = root / "broken";
  // Every number in the first entry of `list` keyed `key` (or the first entry) becomes 99.
  const std::function<void(json&)> past = [&past](json& value) {
    if (value.is_number()) {
      value = 99;
    }
    if (value.is_structured()) {
      for (json& item : value) {
        past(item);
      }
    }
  };
  const auto edit = [&](const char* name, const char* list, std::string key, const char* member) {
    return [&, name, list, key, member] {
      json document = json::parse(read_text(broken / name));
      for (json& entry : document.at(list)) {
        if (key.empty() || entry.value("key", "") == key) {
          past(member ? entry.at(member) : entry);
          break;
        }
      }
      write_text(broken / name, document.dump());
    };
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::vector<std::string> parts; // in order
  };
  const Case cases[] = {
      {"mesh",
       edit("components.json", "Components", "Mesh", "data"),
       {"invalid vector subscript", "components.json", "component ", "\"Mesh\""}},
      {"texture",
       edit("components.json", "Components", "Picture", "data"),
       {"invalid vector subscript", "components.json", "\"Picture\""}},
      {"material",
       edit("components.json", "Components", "Material", "data"),
       {"invalid vector subscript", "components.json", "\"Material\""}},
      {"sampler",
       [&] {
         json document = json::parse(read_text(broken / "materials.json"));
         for (json& entry : document.at("materials")) {
           for (auto& [key, value] : entry.items()) {
             if (key.find("sampler") != std::string::npos) {
               value = 99;
             }
           }
         }
         write_text(broken / "materials.json", document.dump());
       },
       {"invalid vector subscript: material ", " names sampler 99", "materials.json", "material "}},
      {"task",
       edit("action_tasks.json", "Tasks", "", "Refs"),
       {"invalid vector subscript: task 0 \"Glide Task\" refers to component 99", "action_tasks.json"}},
      {"syntax",
       [&] { write_text(broken / "components.json", "{\"Components\": ["); },
       {"parse error", "components.json"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    damaged_copy(folder, broken, c.damage);
    const WorkspaceResult result = load(broken);
    EXPECT_FALSE(result.ok);
    expect_in_order(result.message, c.parts);
  }
}

// A load that leaves something out succeeds and says what, naming the file.
TEST_F(WorkspaceManagerTest, PartialLoadsSaySo) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const fs::path broken = root / "broken";
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"component past the table",
       [&] {
         json master = json::parse(read_text(broken / "master.json"));
         master["Objs"][0]["Components"].push_back(999999);
         write_text(broken / "master.json", master.dump());
       },
       {"master.json", "\"Stage\"", "999999", "skipped"}},
      {"video source naming a missing player",
       [&] {
         json components = json::parse(read_text(broken / "components.json"));
         components["Components"].push_back(
             {{"key", "VideoSource"}, {"data", {{"version", "0.1.0"}, {"color_source", "Gone Player"}}}});
         write_text(broken / "components.json", components.dump());
       },
       {"components.json", "\"VideoSource\" skipped", "Gone Player"}},
      {"media_assets a file",
       [&] {
         fs::remove_all(broken / "media_assets");
         write_text(broken / "media_assets", "x");
       },
       {(broken / "media_assets").string(), "is not a folder"}},
      {"sources.json nested deep",
       [&] {
         fs::create_directories(broken / "media_assets");
         write_text(broken / "media_assets" / "sources.json", deep);
       },
       {(broken / "media_assets" / "sources.json").string(), "\"source_group\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    damaged_copy(folder, broken, c.damage);
    std::vector<std::string> reports;
    const WorkspaceResult result =
        manager->load(broken.string(), [&](std::string_view text) { reports.emplace_back(text); });
    EXPECT_TRUE(result.ok) << result.message;
    ASSERT_EQ(reports.size(), 1u);
    expect_in_order(reports.front(), c.parts);
  }
  std::vector<std::string> reports;
  ASSERT_TRUE(manager->load(folder.string(), [&](std::string_view text) { reports.emplace_back(text); }).ok);
  EXPECT_TRUE(reports.empty()) << "a whole load reports nothing";
}

// An unreadable file fails the load naming it once, with the reason.
TEST_F(WorkspaceManagerTest, LoadFailureNamesTheFileOnceAndSaysWhy) {
  show(0);
  media->sources().add("Camera Source", MSourceType{std::make_shared<test::FakeMediaSource>(), "Desk", "", false, {}});
  ASSERT_TRUE(manager->save(folder.string()).ok);
  ASSERT_TRUE(fs::exists(folder / "media_assets" / "sources.json"));
  const fs::path broken = root / "broken";
  const fs::path sources = broken / "media_assets" / "sources.json";
  struct Case {
    const char* what;
    fs::path file;
    std::function<void()> damage;
    std::string why;
  };
  const Case cases[] = {
      {"empty sources.json", sources, [&] { std::ofstream(sources, std::ios::trunc); }, "is empty"},
      {"sources.json a folder", sources,
       [&] {
         fs::remove(sources);
         fs::create_directory(sources);
       },
       "it is a folder"},
      {"sources.json of 1 GiB", sources,
       [&] {
         std::ofstream(sources, std::ios::trunc);
         fs::resize_file(sources, std::uintmax_t{1} << 30);
       },
       "bytes, more than"},
      {"empty components.json", broken / "components.json",
       [&] { std::ofstream(broken / "components.json", std::ios::trunc); }, "is empty"},
      {"components.json a folder", broken / "components.json",
       [&] {
         fs::remove(broken / "components.json");
         fs::create_directory(broken / "components.json");
       },
       "it is a folder"},
      {"bin_data with an endless line", broken / "bin_data",
       [&] { std::ofstream(broken / "bin_data", std::ios::trunc) << std::string(70000, 'M') << "\n"; },
       "Line longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(broken);
    fs::copy(folder, broken, fs::copy_options::recursive);
    c.damage();
    const WorkspaceResult result = manager->load(broken.string(), nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(occurrences(result.message, c.file.string()), 1u) << result.message;
    EXPECT_NE(result.message.find(c.why), std::string::npos) << result.message;
  }
}

// A FIFO in a table's place would hold the load for ever once opened: every table is refused unopened, by name.
TEST_F(WorkspaceManagerTest, ATableThatIsAFifoFailsTheLoadAtOnceByName) {
  show(0);
  media->sources().add("Camera Source", MSourceType{std::make_shared<test::FakeMediaSource>(), "Desk", "", false, {}});
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const fs::path broken = root / "broken";
  struct Case {
    const char* file;
    bool json_only;
  };
  const Case cases[] = {{"master.json", false},
                        {"components.json", false},
                        {"materials.json", false},
                        {"action_tasks.json", false},
                        {"bin_data", false},
                        {"media_assets/sources.json", false},
                        {"media_assets/players.json", false},
                        {"mesh_points.json", true},
                        {"textures.json", true},
                        {"samplers.json", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path fifo = broken / c.file;
    damaged_copy(folder, broken, [&] {
      if (c.json_only) {
        fs::remove(broken / "bin_data");
      }
      fs::remove(fifo);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    });
    const test_support::Later rescue(std::chrono::seconds(5), [&] {
      if (test_support::release_fifo_reader(fifo)) {
        ADD_FAILURE() << "the FIFO was opened";
      }
    });
    const WorkspaceResult result = manager->load(broken.string(), nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(fifo.string() + ": it is not a regular file"), std::string::npos) << result.message;
  }
}

// [SECTION] Saves that fail or stop part-way

TEST_F(WorkspaceManagerTest, SaveFailingAtEachFileKeepsThePreviousWorkspace) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const json previous = shown();

  // Every file and rename of a save over an existing folder, in order.
  std::vector<fs::path> steps;
  fs::copy(folder, root / "copy", fs::copy_options::recursive);
  manager->set_save_step_hook([&](const fs::path& path) { steps.push_back(path); });
  ASSERT_TRUE(manager->save((root / "copy").string()).ok);
  ASSERT_EQ(steps.size(), 8u); // media_assets, bin_data, four documents, the commit, the install

  for (std::size_t failing = 0; failing < steps.size(); ++failing) {
    // The steps were taken on "copy"; this save works on "workspace".
    std::string name = steps[failing].filename().string();
    if (name.starts_with("copy")) {
      name.replace(0, 4, "workspace");
    }
    SCOPED_TRACE(name);
    show(1);
    std::size_t at = 0;
    manager->set_save_step_hook([&](const fs::path& path) {
      if (at++ == failing) {
        throw std::runtime_error("Cannot write " + path.string());
      }
    });
    const WorkspaceResult result = manager->save(folder.string());
    manager->set_save_step_hook(nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(name), std::string::npos) << result.message;
    // The editor objects are back in the scene whatever failed.
    for (const auto& object : editor) {
      EXPECT_EQ(object->parent().lock(), nullptr);
      EXPECT_NE(
          std::find(std::as_const(*scene).root_objects().begin(), std::as_const(*scene).root_objects().end(), object),
          std::as_const(*scene).root_objects().end());
    }
    EXPECT_FALSE(fs::exists(staging_folder(folder)));
    ASSERT_TRUE(load(folder).ok);
    EXPECT_EQ(shown(), previous);
  }
}

TEST_F(WorkspaceManagerTest, SaveOverARegularFileFailsAndKeepsIt) {
  show(0);
  write_text(folder, "a file of the user's");
  const WorkspaceResult result = manager->save(folder.string());
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find(folder.string()), std::string::npos) << result.message;
  EXPECT_EQ(read_text(folder), "a file of the user's");
  EXPECT_FALSE(fs::exists(staging_folder(folder)));
}

TEST_F(WorkspaceManagerTest, RefusedWriteFailsTheSaveWithThePath) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const json previous = shown();
  show(1);

  // The system refuses to grow any file past 1 KiB, as a full disk would.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const WorkspaceResult result = manager->save(folder.string());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find((staging_folder(folder) / "bin_data").string()), std::string::npos) << result.message;
  EXPECT_FALSE(fs::exists(staging_folder(folder)));
  ASSERT_TRUE(load(folder).ok);
  EXPECT_EQ(shown(), previous);
}

// The file a save writes is the system's full device: the save fails naming the file and the cause.
TEST_F(WorkspaceManagerTest, SaveOnAFullDiskSaysSo) {
  show(0);
  // A registered source, so that the save writes "sources.json".
  media->sources().add("Camera Source", MSourceType{std::make_shared<test::FakeMediaSource>(), "Desk", "", false, {}});
  const fs::path staging = staging_folder(folder);
  const std::pair<fs::path, fs::path> cases[] = {
      {staging / "bin_data", staging / ("bin_data.tmp-" + std::to_string(::getpid()))},
      {staging / "components.json", staging / "components.json.tmp"},
      {staging / "media_assets", staging / "media_assets" / "sources.json.tmp"},
  };
  for (const auto& [step, temporary] : cases) {
    SCOPED_TRACE(step.filename().string());
    manager->set_save_step_hook([&](const fs::path& path) {
      if (path == step) {
        fs::create_directories(temporary.parent_path());
        fs::create_symlink("/dev/full", temporary);
      }
    });
    const WorkspaceResult result = manager->save(folder.string());
    manager->set_save_step_hook(nullptr);
    EXPECT_FALSE(result.ok);
    const fs::path written = step.filename() == "media_assets" ? step / "sources.json" : step;
    EXPECT_NE(result.message.find("Cannot write " + written.string()), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("No space left on device"), std::string::npos) << result.message;
    EXPECT_FALSE(fs::exists(staging));
  }
}

// Symbolic links in the folder stay links with their targets, whatever they lead to, save after save: nothing
// they lead to is linked or copied into the workspace.
TEST_F(WorkspaceManagerTest, SaveKeepsSymbolicLinksAsLinks) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  fs::create_directories(root / "outside" / "clips");
  const std::string clip(4096, 'x');
  write_text(root / "outside" / "clips" / "a.mp4", clip);
  write_text(folder / "notes.txt", "notes");
  fs::create_directories(folder / "extra");
  const std::pair<fs::path, fs::path> links[] = {
      {"notes.lnk", "notes.txt"},              // a file beside it
      {"clips", "../outside/clips"},           // a folder outside the workspace
      {"up", ".."},                            // the folder that holds the workspace
      {"self", "."},                           // the workspace itself
      {"gone", "missing"},                     // nothing
      {"absolute", root / "outside"},          // an absolute path
      {fs::path("extra") / "top", "../../.."}, // up from inside a carried folder
  };
  for (const auto& [name, target] : links) {
    fs::create_symlink(target, folder / name);
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("save " + std::to_string(round));
    const WorkspaceResult result = manager->save(folder.string());
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.warning, "");
    for (const auto& [name, target] : links) {
      ASSERT_TRUE(fs::is_symlink(folder / name)) << name;
      EXPECT_EQ(fs::read_symlink(folder / name), target) << name;
    }
    EXPECT_EQ(read_text(folder / "notes.lnk"), "notes");
    EXPECT_EQ(read_text(folder / "clips" / "a.mp4"), clip);
    EXPECT_EQ(fs::hard_link_count(root / "outside" / "clips" / "a.mp4"), 1u);
    EXPECT_FALSE(fs::exists(previous_folder(folder)));
    EXPECT_FALSE(fs::exists(staging_folder(folder)));
  }
  EXPECT_TRUE(load(folder).ok);
}

// What the user keeps in the folder is theirs: no name makes it the save's, however much it looks like a
// temporary, and a save neither deletes, re-links nor rewrites it (same file, same bytes, status unchanged).
TEST_F(WorkspaceManagerTest, SaveLeavesWhatTheUserKeepsAsItWas) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  write_json_file(folder / "textures.json", json::object()); // the older layout's table, which a save replaces
  const fs::path kept[] = {
      "interview.tmp",
      "take.tmp-2.mp4",
      "notes.txt",
      "master.json.tmp",
      "bin_data.tmp-4242",
      "Textures.tmp",
      "sources.json.tmp",
      "workspace.kelvo-new",
      fs::path("stills") / "a.tmp",
      fs::path("clips.tmp-1") / "b.mp4",
  };
  struct Seen {
    ino_t inode;
    nlink_t links;
    struct timespec changed;
  };
  std::vector<Seen> before;
  for (const fs::path& name : kept) {
    fs::create_directories((folder / name).parent_path());
    write_text(folder / name, "the user's " + name.string());
    struct stat st {};
    ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
    before.push_back({st.st_ino, st.st_nlink, st.st_ctim});
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("save " + std::to_string(round));
    const WorkspaceResult result = manager->save(folder.string());
    ASSERT_TRUE(result.ok) << result.message;
    for (std::size_t i = 0; i < std::size(kept); ++i) {
      SCOPED_TRACE(kept[i].string());
      struct stat st {};
      ASSERT_EQ(::stat((folder / kept[i]).c_str(), &st), 0);
      EXPECT_EQ(read_text(folder / kept[i]), "the user's " + kept[i].string());
      EXPECT_EQ(st.st_ino, before[i].inode);
      EXPECT_EQ(st.st_nlink, before[i].links);
      EXPECT_TRUE(st.st_ctim.tv_sec == before[i].changed.tv_sec && st.st_ctim.tv_nsec == before[i].changed.tv_nsec)
          << "linked or renamed";
    }
    EXPECT_FALSE(fs::exists(folder / "textures.json"));
    for (const fs::path& leftover : {ready_folder(folder), previous_folder(folder), staging_folder(folder)}) {
      EXPECT_FALSE(fs::exists(leftover)) << leftover;
    }
  }
  EXPECT_TRUE(load(folder).ok);
}

// The save's own entries may be links out of the folder (put there by hand): the save replaces each link with
// its own entry and never writes, replaces or removes what the link leads to.
TEST_F(WorkspaceManagerTest, SaveNeverWritesThroughItsOwnNamesLinkedOut) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  const fs::path outside = root / "outside";
  fs::create_directories(outside / "Textures");
  fs::create_directories(outside / "media_assets");
  write_text(outside / "master.json", "outside master");
  write_text(outside / "bin_data", "outside data");
  write_text(outside / "Textures" / "wall.png", "outside png");
  write_text(outside / "media_assets" / "sources.json", "outside sources");
  const fs::path files[] = {outside / "master.json", outside / "bin_data", outside / "Textures" / "wall.png",
                            outside / "media_assets" / "sources.json"};
  const auto inode = [](const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  std::vector<ino_t> inodes;
  for (const fs::path& file : files) {
    inodes.push_back(inode(file));
  }
  for (const char* name : {"master.json", "bin_data", "Textures", "media_assets"}) {
    fs::remove_all(folder / name);
    fs::create_symlink(outside / name, folder / name);
  }
  const WorkspaceResult result = manager->save(folder.string());
  ASSERT_TRUE(result.ok) << result.message;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    EXPECT_EQ(inode(files[i]), inodes[i]) << files[i];
  }
  EXPECT_EQ(read_text(outside / "master.json"), "outside master");
  EXPECT_EQ(read_text(outside / "bin_data"), "outside data");
  EXPECT_EQ(read_text(outside / "Textures" / "wall.png"), "outside png");
  EXPECT_EQ(read_text(outside / "media_assets" / "sources.json"), "outside sources");
  for (const char* name : {"master.json", "bin_data", "Textures", "media_assets"}) {
    EXPECT_FALSE(fs::is_symlink(folder / name)) << name;
  }
  EXPECT_TRUE(load(folder).ok);
}

// A read-only folder in the workspace neither fails a save nor leaves anything that fails the next one; the user's
// own stay as they are, even another user's. The save's own read-only folder is replaced, unless it is another
// user's, which the save cannot move: then it fails naming it, and the old show stays whole.
TEST_F(WorkspaceManagerTest, ReadOnlyFoldersNeitherFailASaveNorBlockTheNext) {
  struct Case {
    const char* what;
    fs::path read_only; // inside the workspace
    bool carried;       // kept by the save, or rewritten
    bool foreign;       // owned by another user
  };
  const Case cases[] = {
      {"a read-only folder", "stills", true, false},
      {"a read-only folder in a folder", fs::path("stills") / "old", true, false},
      {"the textures folder read-only", "Textures", false, false},
      {"another user's read-only folder", "stills", true, true},
      {"the textures folder another user's and read-only", "Textures", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& leftover : {folder, previous_folder(folder), staging_folder(folder), ready_folder(folder)}) {
      fs::remove_all(leftover);
    }
    show(0);
    ASSERT_TRUE(manager->save(folder.string()).ok);
    const json previous = shown();
    fs::create_directories(folder / c.read_only);
    write_text(folder / c.read_only / "still.png", "png");
    fs::permissions(folder / c.read_only, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (c.foreign) {
      ASSERT_EQ(::chown((folder / c.read_only).c_str(), 65534, 65534), 0);
    }
    show(1);
    WorkspaceResult first, second;
    {
      const test_support::PermissionsHeld held;
      first = manager->save(folder.string());
      second = manager->save(folder.string());
    }
    const bool refused = c.foreign && !c.carried;
    if (refused) {
      EXPECT_FALSE(first.ok);
      EXPECT_NE(first.message.find("Cannot write " + (folder / c.read_only).string()), std::string::npos)
          << first.message;
      EXPECT_FALSE(second.ok);
      EXPECT_EQ(read_text(folder / c.read_only / "still.png"), "png");
    } else {
      ASSERT_TRUE(first.ok) << first.message;
      EXPECT_TRUE(second.ok) << second.message;
      EXPECT_EQ(first.warning, "");
      EXPECT_EQ(second.warning, "");
    }
    if (c.carried) {
      EXPECT_EQ(read_text(folder / c.read_only / "still.png"), "png");
      EXPECT_EQ(fs::status(folder / c.read_only).permissions() & fs::perms::owner_write, fs::perms::none)
          << "the folder stays read-only";
    }
    for (const fs::path& leftover : {ready_folder(folder), previous_folder(folder), staging_folder(folder)}) {
      EXPECT_FALSE(fs::exists(leftover)) << leftover;
    }
    const json saved = shown();
    ASSERT_TRUE(load(folder).ok);
    EXPECT_EQ(shown(), refused ? previous : saved);
    if (c.foreign) {
      ASSERT_EQ(::chown((folder / c.read_only).c_str(), ::getuid(), ::getgid()), 0);
    }
  }
}

// A process ended once the new entries were complete leaves them ready beside the folder; the next load finishes
// their install from wherever it stopped.
TEST_F(WorkspaceManagerTest, LoadFinishesAnInstallLeftPartWay) {
  for (const bool part_moved : {false, true}) {
    SCOPED_TRACE(part_moved ? "stopped among the moves" : "stopped before the first move");
    fs::remove_all(folder);
    show(0);
    ASSERT_TRUE(manager->save(folder.string()).ok);
    show(1);
    const json newer = shown();
    manager->set_save_step_hook([&](const fs::path& path) {
      if (path == previous_folder(folder)) {
        throw 0;
      }
    });
    EXPECT_THROW(manager->save(folder.string()), int);
    manager->set_save_step_hook(nullptr);
    ASSERT_TRUE(fs::is_directory(ready_folder(folder)));
    if (part_moved) {
      // As the install does it: the old textures aside and the new ones in, the old master.json aside.
      fs::create_directory(previous_folder(folder));
      fs::rename(folder / "Textures", previous_folder(folder) / "Textures");
      fs::rename(ready_folder(folder) / "Textures", folder / "Textures");
      fs::rename(folder / "master.json", previous_folder(folder) / "master.json");
    }
    show(0);
    ASSERT_TRUE(load(folder).ok);
    EXPECT_EQ(shown(), newer);
    for (const fs::path& leftover : {ready_folder(folder), previous_folder(folder), staging_folder(folder)}) {
      EXPECT_FALSE(fs::exists(leftover)) << leftover;
    }
  }
}

// A folder that a save of the whole folder left between its two renames is finished, or put back.
TEST_F(WorkspaceManagerTest, LoadFinishesAWholeFolderSwapLeftBetweenItsRenames) {
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  show(1);
  ASSERT_TRUE(manager->save((root / "newer").string()).ok);
  const json newer = shown();
  fs::rename(folder, previous_folder(folder));
  fs::rename(root / "newer", staging_folder(folder));
  ASSERT_TRUE(load(folder).ok);
  EXPECT_EQ(shown(), newer);
  EXPECT_FALSE(fs::exists(previous_folder(folder)));
  EXPECT_FALSE(fs::exists(staging_folder(folder)));

  // Without a new folder beside it, the old one is put back.
  show(0);
  ASSERT_TRUE(manager->save(folder.string()).ok);
  fs::rename(folder, previous_folder(folder));
  show(1);
  ASSERT_TRUE(manager->save(folder.string()).ok) << "a save finishes the swap first";
  EXPECT_FALSE(fs::exists(previous_folder(folder)));
  fs::rename(folder, previous_folder(folder));
  ASSERT_TRUE(load(folder).ok);
  EXPECT_EQ(shown(), newer);
}

// The helper program saves in a loop; killed at any moment, it leaves a workspace that loads whole.
TEST_F(WorkspaceManagerTest, SaveKilledAtAnyMomentLeavesALoadableWorkspace) {
  // The two shows as the helper builds them, in one library of their own.
  json expected[2];
  {
    backend::MaterialLibrary own;
    engine::Scene first(nullptr), second(nullptr);
    manager_test::build_show(*ctx, own, first, 0);
    manager_test::build_show(*ctx, own, second, 1);
    expected[0] = describe(first, *ctx);
    expected[1] = describe(second, *ctx);
  }
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = SAVE_LOOP_PROGRAM;
    const std::string target = folder.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Wait for the first finished save, then let it run into the middle of a later one.
    FILE* saves = ::fdopen(out[0], "r");
    // The helper's log shares its standard output.
    char line[512] = {};
    bool saved = false;
    while (!saved && std::fgets(line, sizeof line, saves) != nullptr) {
      saved = std::string_view(line) == "saved\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 23 % 120));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(saves);
    ASSERT_TRUE(saved) << "the helper saved nothing";

    const WorkspaceResult result = load(folder);
    ASSERT_TRUE(result.ok) << result.message;
    const json now = shown();
    EXPECT_TRUE(now == expected[0] || now == expected[1]) << now.dump(1);
  }
}

} // namespace
