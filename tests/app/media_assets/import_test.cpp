// Imports on their own threads: every import completes once, a throwing one with a failed result, and results
// reach the registry only on the main thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "app/media_assets/creator_import.h"
#include "app/media_assets/creators/file_source_creator.h"
#include "app/media_assets/creators/vcam_sink_creator.h"
#include "scripted_query.h"
#include "test_creators.h"

namespace ostrel::kelvo {
namespace {

// Starts imports on worker threads and checks how their results come back. The completion callback
// gets either a record or a failed result carrying the exception's message, and the tests wait for
// it through a promise. Wrapping a callback with `on_main_thread` puts it in a task queue that the
// main thread empties itself. Creators and promises are passed by address or captured by
// reference, so each test must wait for the completion before they go out of scope.
TEST(CreatorImport, AnImportThatThrowsCompletesWithAFailedResultAndTheProgramGoesOn) {
  test::TestSourceCreator throwing;
  VCamSink vcam;
  std::promise<std::string> source_error;
  std::promise<std::string> sink_error;
  run_creator_import_async<MSourceType>(
      &throwing, test::ScriptedQuery::answering(std::nullopt, 0),
      [&](CreatorResult<MSourceType>&& result) { source_error.set_value(result.ok ? "ok" : result.error); });
  // Index 9 is past the resolution table: "Index not found" is raised inside the import.
  run_creator_import_async<MSinkType>(
      &vcam, test::ScriptedQuery::answering(std::nullopt, 9),
      [&](CreatorResult<MSinkType>&& result) { sink_error.set_value(result.ok ? "ok" : result.error); });
  // `get` blocks until the callback has run, so an import that never completed would hang here. A
  // second completion would make `set_value` throw.
  EXPECT_EQ(source_error.get_future().get(), "Device Name not available");
  EXPECT_EQ(sink_error.get_future().get(), "Index not found");
}

// A media file whose path is not UTF-8 text (a folder named in another encoding) is refused with its name, since no
// workspace file could hold it; the same file under a UTF-8 name imports.
TEST(CreatorImport, APathThatIsNotUtf8IsRefusedWithItsName) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kelvo_import_names_" + std::to_string(::getpid()));
  // Clears what an earlier run with the same process id may have left; `copy_file` below refuses
  // to overwrite an existing file.
  fs::remove_all(dir);
  // The single byte E9 is an accented e in Latin-1 but not valid UTF-8; the next folder spells the
  // same letter as C3 A9.
  const fs::path latin = dir / "Caf\xe9";
  const fs::path utf8 = dir / "Caf\xc3\xa9";
  fs::create_directories(latin);
  fs::create_directories(utf8);
  // Makes a real one-second clip, so ffmpeg must be on the path. The quotes protect the folder
  // name from the shell.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -y -loglevel error -f lavfi -i color=c=gray:size=32x32:rate=25:duration=1 "
                         "-c:v ffv1 '" +
                         (latin / "clip.mkv").string() + "'")
                            .c_str()),
            0);
  // Same bytes in both folders, so only the path can explain a different outcome.
  fs::copy_file(latin / "clip.mkv", utf8 / "clip.mkv");
  FileSourceCreator file;
  for (const fs::path& folder : {latin, utf8}) {
    SCOPED_TRACE(folder.string());
    const std::string path = (folder / "clip.mkv").string();
    std::promise<std::string> outcome;
    run_creator_import_async<MSourceType>(&file, test::ScriptedQuery::answering(path, std::nullopt),
                                          [&](CreatorResult<MSourceType>&& result) {
                                            outcome.set_value(result.ok ? "ok " + result.value.config : result.error);
                                          });
    const std::string text = outcome.get_future().get();
    // The message shows the bad byte as EF BF BD, the UTF-8 replacement character, so the error
    // text itself is valid UTF-8.
    if (folder == latin) {
      EXPECT_EQ(text, "\"" + (dir / "Caf\xef\xbf\xbd" / "clip.mkv").string() +
                          "\" cannot be kept in a workspace: its name, path or settings are not UTF-8 text");
    } else {
      EXPECT_EQ(text, "ok File Media Source\n" + path);
    }
  }
  fs::remove_all(dir);
}

TEST(CreatorImport, CompletionsRunOnTheMainThreadWhenItAsks) {
  VCamSink vcam;
  MainThreadTasks tasks;
  std::promise<void> posted;
  std::thread::id ran_on;
  std::optional<std::string> config;
  auto on_main = on_main_thread<MSinkType>(tasks, [&](CreatorResult<MSinkType>&& result) {
    ran_on = std::this_thread::get_id();
    config = result.ok ? result.value.config : result.error;
  });
  run_creator_import_async<MSinkType>(&vcam, test::ScriptedQuery::answering(std::nullopt, 2),
                                      [&](CreatorResult<MSinkType>&& result) {
                                        on_main(std::move(result));
                                        // Signalled only after `on_main` has returned, so the task
                                        // is already queued when the wait below ends.
                                        posted.set_value();
                                      });
  posted.get_future().wait();
  // The import is finished, yet the callback has not run: it waits in the queue until
  // `run_pending` is called on this thread.
  EXPECT_FALSE(config);
  EXPECT_EQ(tasks.pending(), 1u);
  EXPECT_EQ(tasks.run_pending(), 1u);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(config, R"({"Resolution":"800 X 600"})");
  // A task leaves the queue when it runs, so nothing is delivered twice.
  EXPECT_EQ(tasks.run_pending(), 0u);
}

TEST(CreatorImport, AFailedResultHoldsNoRecordAndASuccessfulOneKeepsItsSourceAlive) {
  CreatorResult<MSourceType> failed("nothing chosen");
  EXPECT_FALSE(failed.ok);
  auto source = std::make_shared<test::QuietSource>();
  // Watches the source without owning it. The only strong reference moves into the result, so
  // expiry shows exactly when the last result lets go.
  std::weak_ptr<media::IMediaSource> watch = source;
  CreatorResult<MSourceType> made(MSourceType{std::move(source), "n", "c", false, {}});
  CreatorResult<MSourceType> moved(std::move(made));
  EXPECT_TRUE(moved.ok);
  EXPECT_FALSE(watch.expired());
  { CreatorResult<MSourceType> last(std::move(moved)); }
  EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace ostrel::kelvo
