/*
 * Exercises FileExplorer from request to answer, with scripted choosers, a chooser whose bus
 * cannot be reached, and a fake portal on a session bus. Most tests set a callback and a mode,
 * queue an answer on the chooser, open the dialog, and then wait for the callback and for the
 * explorer to go idle. The two waits differ because the answer arrives on a worker thread that
 * still has work left after the callback returns. Answers carries results between the threads
 * under a mutex, and LoggerCapture replaces the process logger while it lives.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "app/ui/file_explorer.h"
#include "base/logger.h"
#include "dialog_fixtures.h"
#include "platform/dialogs/portal_chooser.h"
#include "platform/dialogs/scripted_chooser.h"

namespace kelvo = ostrel::kelvo;
namespace dlg = ostrel::platform::dialogs;

namespace {

// Collects the answers a callback receives, from whichever thread.
class Answers {
public:
  kelvo::FileExplorer::Callback callback() {
    // The returned callback holds a bare pointer to this object, so the object has to live until
    // the last answer has come in.
    return [this](const std::optional<std::string>& path) {
      std::lock_guard lock(mutex_);
      answers_.push_back(path);
      // Pushed under the same lock as the answer, so equal indices in both vectors belong to one
      // call.
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
    };
  }
  // The count is cumulative: a test waiting for its second answer passes 2, not 1. The predicate
  // is checked before sleeping, so an answer that came earlier is not missed. Returns false after
  // 30 seconds.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return answers_.size() >= n; });
  }
  std::vector<std::optional<std::string>> all() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<std::string>> answers_;
  std::vector<std::thread::id> threads_;
};

// The process logger, recorded.
class LoggerCapture {
public:
  // spdlog refuses to register a name twice, so the name is dropped before the new logger is
  // handed over and again at the end, which lets several tests capture in one process.
  LoggerCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("explorer_test", sink);
    // A new spdlog logger starts at info, which would swallow the debug line that the cancel test
    // looks for.
    logger->set_level(spdlog::level::trace);
    ostrel::utils::reset_logger();
    spdlog::drop("explorer_test");
    ostrel::utils::set_logger(logger);
  }
  // The sink writes into out_ by reference. This body runs before the members are destroyed, so
  // the logger is detached while the stream still exists.
  ~LoggerCapture() {
    ostrel::utils::reset_logger();
    spdlog::drop("explorer_test");
  }
  // Takes no lock shared with the sink; the tests read it after wait_idle, when the worker has
  // finished logging.
  std::string text() const { return out_.str(); }

private:
  std::ostringstream out_;
};

// Waits until the explorer says no dialog is open.
bool wait_idle(kelvo::FileExplorer& explorer) {
  // 3000 rounds of 10 ms bound the wait to about 30 seconds. The state is asked once more after
  // the loop, so going idle during the last sleep still counts.
  for (int i = 0; i < 3000 && !explorer.wait_result(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return explorer.wait_result();
}

// Threads of this process named as the explorer names its workers.
std::size_t dialog_threads() {
  std::size_t n = 0;
  // Linux lists each thread of the process as a directory here, with its name in comm. If a thread
  // ends before its comm is read, the name stays empty and is not counted.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == "file dialog" ? 1 : 0;
  }
  return n;
}

// GoogleTest builds a new fixture for each test, so recorded requests and answers start at index
// 0. The chooser is declared before the explorer because the explorer's initializer uses it.
struct ExplorerTest : ::testing::Test {
  std::shared_ptr<dlg::ScriptedChooser> fake = std::make_shared<dlg::ScriptedChooser>();
  kelvo::FileExplorer explorer{{fake}};
  Answers answers;
};

} // namespace

TEST(FileExplorer, DefaultExtensionFromTheFilters) {
  kelvo::FileExplorer explorer(std::vector<std::shared_ptr<dlg::IChooser>>{});
  EXPECT_EQ(explorer.default_extension(), "doc docx");
  struct Case {
    std::vector<std::string> filters;
    std::string extension;
  };
  // The dot goes and the pieces are joined with one space. An empty filter still takes its place:
  // {"", ".a"} gives an empty piece, the space, then "a".
  const Case cases[] = {{{".png", ".jpg"}, "png jpg"}, {{".wbrm"}, "wbrm"}, {{}, ""}, {{"", ".a"}, " a"}};
  for (const auto& c : cases) {
    // The same explorer serves all cases, so this also checks that filters are replaced: after
    // {".png", ".jpg"}, setting {".wbrm"} leaves just "wbrm".
    explorer.set_filters(c.filters);
    EXPECT_EQ(explorer.default_extension(), c.extension);
  }
}

TEST(FileExplorer, TypeTableHasTenEntriesInOrder) {
  // The order matters because a select kind is a position counted from one: kind 6 means table[5],
  // the workspace entry.
  const auto& table = kelvo::file_type_table();
  ASSERT_EQ(table.size(), 10u);
  EXPECT_STREQ(table[0].name, "Word Document (*.doc)");
  EXPECT_STREQ(table[4].name, "3D Model (*.obj; *.stl; *.dae; *.fbx; *.3ds; *.gltf; *.glb)");
  EXPECT_STREQ(table[4].pattern, "*.obj;*.stl;*.dae;*.fbx;*.3ds;*.gltf;*.glb");
  EXPECT_STREQ(table[5].name, "Kelvo Presenter Workspace (*.wbrm)");
  EXPECT_STREQ(table[9].pattern, "*.*");
}

TEST_F(ExplorerTest, SelectKindPreselectsAndOutOfRangeKeepsTheLast) {
  explorer.set_callback(answers.callback());
  explorer.set_save_mode(true);
  // Each kind 1..10 preselects its entry; 0, -1 and 11 keep the previous one.
  const std::vector<std::pair<std::int32_t, std::size_t>> steps{
      {6, 5}, {0, 5}, {11, 5}, {-1, 5}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {7, 6}, {8, 7}, {9, 8}, {10, 9}};
  // Kind 6 comes first so that 0, 11 and -1 have an entry other than the first to keep; a reset to
  // 0 would then show. Step i reads request i and waits for i + 1 answers.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    explorer.set_select_kind(steps[i].first);
    fake->push_path("/tmp/x");
    ASSERT_TRUE(explorer.open());
    ASSERT_TRUE(answers.wait_for(i + 1));
    // open() refuses while a dialog is still open, so the next step must not start before the
    // explorer is idle.
    ASSERT_TRUE(wait_idle(explorer));
    const auto request = fake->requests().at(i);
    ASSERT_EQ(request.types.size(), 10u);
    EXPECT_EQ(request.selected_type, steps[i].second) << "kind " << steps[i].first;
    EXPECT_EQ(request.types[request.selected_type].name, kelvo::file_type_table()[steps[i].second].name);
  }
  // The table's single semicolon-separated pattern reaches the chooser as seven separate ones.
  EXPECT_EQ(fake->requests()[1].types[4].patterns,
            (std::vector<std::string>{"*.obj", "*.stl", "*.dae", "*.fbx", "*.3ds", "*.gltf", "*.glb"}));
}

TEST_F(ExplorerTest, FolderRequestHasNoTypesAndStartsInTheFolder) {
  explorer.set_callback(answers.callback());
  // False leads to a pick_folder request and true to open_file, as SecondRequestWhileOpenIsRefused
  // also checks.
  explorer.set_save_mode(false);
  explorer.set_default_folder("/tmp/start here");
  explorer.set_title("Choose Location");
  fake->push_path("/tmp/chosen");
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(answers.wait_for(1));
  const auto request = fake->requests().at(0);
  EXPECT_EQ(request.kind, dlg::ChooserKind::pick_folder);
  EXPECT_TRUE(request.types.empty());
  EXPECT_EQ(request.start_folder, std::filesystem::path("/tmp/start here"));
  EXPECT_EQ(request.title, "Choose Location");
  EXPECT_EQ(answers.all().at(0), "/tmp/chosen");
  // Delivered on the worker, never on the calling thread.
  EXPECT_NE(answers.threads().at(0), std::this_thread::get_id());
}

TEST_F(ExplorerTest, CancelAnswersNoValueAndLogsTheClose) {
  LoggerCapture log;
  explorer.set_callback(answers.callback());
  explorer.set_save_mode(true);
  fake->push({dlg::ChooserStatus::cancelled, {}, "cancelled"});
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(answers.wait_for(1));
  ASSERT_TRUE(wait_idle(explorer));
  // A cancel still calls the callback, exactly once and with no value, so a requester is not left
  // waiting.
  EXPECT_EQ(answers.all(), (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_NE(log.text().find("info File Explorer Close"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("Selected File"), std::string::npos);

  fake->push_path("/tmp/a.json");
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(answers.wait_for(2));
  ASSERT_TRUE(wait_idle(explorer));
  // The message says Windows on Linux too, and is matched as it stands.
  EXPECT_NE(log.text().find("debug Selected File from Windows: /tmp/a.json"), std::string::npos) << log.text();
}

// A second request while a dialog is open is refused at once; the first one
// keeps its own callback and answer, and no thread is left behind.
TEST_F(ExplorerTest, SecondRequestWhileOpenIsRefused) {
  Answers second;
  explorer.set_callback(answers.callback());
  explorer.set_save_mode(true);
  // No answer is queued, so the dialog stays open until the push further down. Waiting for the run
  // makes sure the chooser has really started before the second request.
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(fake->wait_for_runs(1));
  EXPECT_EQ(dialog_threads(), 1u);
  // Changing the callback and mode now must leave the open dialog alone: its answer still goes to
  // the first callback and its kind stays open_file. The new settings take effect at the next
  // successful open.
  explorer.set_callback(second.callback());
  explorer.set_save_mode(false);
  EXPECT_FALSE(explorer.open());
  EXPECT_FALSE(explorer.wait_result());
  EXPECT_EQ(fake->requests().size(), 1u);

  fake->push_path("/tmp/first.wbrm");
  ASSERT_TRUE(answers.wait_for(1));
  ASSERT_TRUE(wait_idle(explorer));
  EXPECT_EQ(answers.all().at(0), "/tmp/first.wbrm");
  EXPECT_TRUE(second.all().empty());
  EXPECT_EQ(fake->requests()[0].kind, dlg::ChooserKind::open_file);

  // The worker ends with its answer: nothing polls on.
  for (int i = 0; i < 3000 && dialog_threads() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(dialog_threads(), 0u);

  fake->push_path("/tmp/out");
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(second.wait_for(1));
  EXPECT_EQ(second.all().at(0), "/tmp/out");
  EXPECT_EQ(fake->requests()[1].kind, dlg::ChooserKind::pick_folder);
}

// The explorer going away with a dialog open closes it and calls nothing;
// an answer for a requester that is gone reaches only what the callback holds.
TEST(FileExplorer, DestroyedWithADialogOpen) {
  auto fake = std::make_shared<dlg::ScriptedChooser>();
  std::atomic<int> calls{0};
  {
    // No answer is queued, so the scope ends with the dialog open. The counters are read right
    // after it without waiting, so the destructor must have ended the run by the time it returns.
    kelvo::FileExplorer explorer({fake});
    explorer.set_callback([&](const std::optional<std::string>&) { ++calls; });
    ASSERT_TRUE(explorer.open());
    ASSERT_TRUE(fake->wait_for_runs(1));
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fake->open_runs(), 0u);

  struct Requester {
    std::string field;
  };
  auto requester = std::make_shared<Requester>();
  std::weak_ptr<Requester> weak = requester;
  std::atomic<bool> dropped{false};
  kelvo::FileExplorer explorer({fake});
  // The callback holds a weak pointer, so it does not keep the requester alive and can tell when
  // it is gone.
  explorer.set_callback([weak, &dropped](const std::optional<std::string>& path) {
    if (auto alive = weak.lock()) {
      alive->field = path.value_or("");
    } else {
      dropped = true;
    }
  });
  ASSERT_TRUE(explorer.open());
  // The fake is shared with the first explorer and its run count goes on, so this explorer's run
  // is the second.
  ASSERT_TRUE(fake->wait_for_runs(2));
  // The last owner goes before the answer is pushed, so lock() is sure to fail in the callback.
  requester.reset();
  fake->push_path("/tmp/late");
  ASSERT_TRUE(wait_idle(explorer));
  EXPECT_TRUE(dropped);
}

TEST(FileExplorer, NoNativeChooserIsReported) {
  LoggerCapture log;
  dialog_test::TempDir empty;
  kelvo::FileExplorer explorer({std::make_shared<dlg::PortalChooser>("unix:path=/nonexistent/bus")});
  Answers answers;
  std::atomic<int> fallbacks{0};
  explorer.set_callback(answers.callback());
  explorer.set_no_chooser_callback([&] { ++fallbacks; });
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(answers.wait_for(1));
  ASSERT_TRUE(wait_idle(explorer));
  // Both callbacks fire: the fallback notice once, and the ordinary one with no value. Checking
  // after the idle wait makes their order irrelevant.
  EXPECT_EQ(fallbacks, 1);
  EXPECT_EQ(answers.all().at(0), std::nullopt);
  EXPECT_NE(log.text().find("warning No native file chooser"), std::string::npos) << log.text();
}

TEST_F(ExplorerTest, ThrowingCallbackIsLoggedAndTheExplorerGoesOn) {
  LoggerCapture log;
  // An exception leaving a thread's function would end the process, so the worker has to catch it.
  // This callback records nothing, which leaves wait_idle as the sole signal that it ran.
  explorer.set_callback([](const std::optional<std::string>&) { throw std::runtime_error("boom"); });
  fake->push_path("/tmp/a");
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(wait_idle(explorer));
  EXPECT_NE(log.text().find("File dialog answer failed: boom"), std::string::npos) << log.text();
  explorer.set_callback(answers.callback());
  fake->push_path("/tmp/b");
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(answers.wait_for(1));
  // The worker logs its close after the answer; the capture must outlive it.
  ASSERT_TRUE(wait_idle(explorer));
}

// The whole road over a real bus: a folder and a file with non-ASCII names
// come back byte for byte and name the files that exist.
TEST(FileExplorer, Utf8PathsEndToEndThroughThePortal) {
  dialog_test::SessionBus bus;
  dialog_test::FakePortal portal(bus.address());
  dialog_test::TempDir root;
  // Hex escapes fix the bytes whatever the source encoding. The names mix two-, three- and
  // four-byte UTF-8 sequences with spaces and quotes, which a file URI must carry unharmed.
  const auto folder = root.path() / "Pr\xC3\xA4sentation \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xAC";
  const auto file = folder / "B\xC3\xBChne \"1\" 'a'.wbrm";
  std::filesystem::create_directories(folder);
  std::ofstream(file) << "x";

  kelvo::FileExplorer explorer({std::make_shared<dlg::PortalChooser>(bus.address())});
  Answers answers;
  explorer.set_callback(answers.callback());
  explorer.set_save_mode(false);
  portal.push({0, {dialog_test::file_uri(folder.string())}});
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(answers.wait_for(1));
  ASSERT_TRUE(wait_idle(explorer));

  explorer.set_save_mode(true);
  explorer.set_select_kind(6);
  explorer.set_default_folder(folder);
  portal.push({0, {dialog_test::file_uri(file.string())}});
  ASSERT_TRUE(explorer.open());
  ASSERT_TRUE(answers.wait_for(2));

  const auto got = answers.all();
  EXPECT_EQ(got[0], folder.string());
  EXPECT_EQ(got[1], file.string());
  // Looking the returned paths up on disk shows that they name the real entries, beyond matching
  // as strings.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(*got[0])));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(*got[1])));
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].directory);
  EXPECT_EQ(calls[1].current_filter, "Kelvo Presenter Workspace (*.wbrm)");
  EXPECT_EQ(calls[1].current_folder, folder.string());
}
