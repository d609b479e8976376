// Model files are tried in the checking program first: a reader that dies or
// hangs there is a failed import here, with the scene as it was.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "import_fixture.h"
#include "modelio/scene_importer.h"
#include "modelio/trial_read.h"

namespace modelio_test {
namespace {

// Every import of this program is tried in the built checking program.
const bool checked = (modelIO::set_trial_reader(KELVO_MODEL_CHECK), true);

// The built checking program for the duration of a test, or a stand-in.
class TrialReader {
public:
  explicit TrialReader(const std::filesystem::path& program) { modelIO::set_trial_reader(program); }
  ~TrialReader() { modelIO::set_trial_reader(KELVO_MODEL_CHECK); }
};

std::filesystem::path script(const model_fixtures::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(TrialRead, TheCheckingProgramTellsReadsFromCrashesAndHangs) {
  model_fixtures::TempDir dir;
  const auto model = dir.write("quad.obj", model_fixtures::obj_quad(1.0f));
  TrialReader real(KELVO_MODEL_CHECK);
  EXPECT_EQ(modelIO::try_read_file(model.string(), 0x800028).result, modelIO::TrialRead::Result::survived);
  // A file the reader refuses is the importer's own failure to report.
  EXPECT_EQ(modelIO::try_read_file((dir.path() / "missing.obj").string(), 0x800028).result,
            modelIO::TrialRead::Result::survived);
  // The reader leaks on raw files of two groups: its own leaks are no failure of the file (the
  // sanitizer build's checking program would otherwise end with its leak report).
  const auto leaky =
      dir.write("groups.raw", "panel\n1 0.5 0.25 0 0 0 1 0 0 0 1 0\n\n\nwall\n0.25 0.5 1 1 0 0 1 1 0 0 1 0\n");
  EXPECT_EQ(modelIO::try_read_file(leaky.string(), 0x800028).result, modelIO::TrialRead::Result::survived);
  const std::string text = model_fixtures::obj_quad(1.0f);
  const std::vector<unsigned char> bytes(text.begin(), text.end());
  EXPECT_EQ(modelIO::try_read_memory(bytes, "obj", 0x800028).result, modelIO::TrialRead::Result::survived);

  {
    TrialReader crashing(script(dir, "crash.sh", "kill -SEGV $$"));
    const auto trial = modelIO::try_read_file(model.string(), 0x800028);
    // A reader that ends on its own with another code failed as well.
    TrialReader failing(script(dir, "fail.sh", "exit 1"));
    EXPECT_EQ(modelIO::try_read_file(model.string(), 0x800028).result, modelIO::TrialRead::Result::crashed);
    EXPECT_EQ(trial.result, modelIO::TrialRead::Result::crashed);
    EXPECT_NE(trial.cause.find("crashed"), std::string::npos) << trial.cause;
    EXPECT_EQ(modelIO::try_read_memory(bytes, "obj", 0x800028).result, modelIO::TrialRead::Result::crashed);
  }
  {
    TrialReader hanging(script(dir, "hang.sh", "exec sleep 30"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(modelIO::try_read_file(model.string(), 0x800028, std::chrono::seconds(1)).result,
              modelIO::TrialRead::Result::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  TrialReader none(dir.path() / "no-such-program");
  EXPECT_EQ(modelIO::try_read_file(model.string(), 0x800028).result, modelIO::TrialRead::Result::unavailable);
}

TEST_F(ImportTest, AReadThatCrashesTheCheckingProgramIsAFailedImport) {
  dir.write("quad.obj", model_fixtures::obj_quad(1.0f));
  {
    TrialReader crashing(script(dir, "crash.sh", "kill -SEGV $$"));
    DefaultLogCapture log;
    EXPECT_FALSE(import("quad.obj"));
    EXPECT_EQ(log.count("Import Path " + (dir.path() / "quad.obj").string() + " Cause the model reader crashed"), 1u)
        << log.text();
    EXPECT_TRUE(scene.root_objects().empty());
  }
  // Without the checking program the file is read all the same.
  TrialReader none(dir.path() / "no-such-program");
  EXPECT_TRUE(import("quad.obj"));
  EXPECT_EQ(scene.root_objects().size(), 1u);
}

// An OFF file of a few hundred bytes that claims 353 billion vertices: the reader would take
// all the memory there is. The trial stops it at its budget and the import reports it too large.
TEST_F(ImportTest, AModelThatNeedsMoreMemoryThanTheTrialHasIsTooLarge) {
  std::string text = "OFF\n353535235358 1 0\n";
  for (int i = 0; i < 8; ++i) {
    text += "0.5 -0.5 0.5\n";
  }
  text += "3 0 1 2\n";
  dir.write("huge.off", text);
  modelIO::set_trial_memory(std::uint64_t{512} << 20);
  const auto trial = modelIO::try_read_file((dir.path() / "huge.off").string(), 0x800028);
  DefaultLogCapture log;
  const auto root = import("huge.off");
  modelIO::set_trial_memory(0);
  EXPECT_EQ(trial.result, modelIO::TrialRead::Result::too_large) << trial.cause;
  EXPECT_EQ(trial.cause, "the model is too large to read: it needs more than 512 MiB of memory");
  EXPECT_FALSE(root);
  EXPECT_EQ(log.count("Cause the model is too large to read"), 1u) << log.text();
  EXPECT_TRUE(scene.root_objects().empty());
}

// A file on which the model reader itself dies (found by fuzzing): the import
// fails and this program lives on.
TEST_F(ImportTest, AFileThatKillsTheModelReaderFailsTheImportOnly) {
  std::ifstream in(std::string(KELVO_MODELIO_FILES) + "/reader_crash.obj", std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  const auto trial = modelIO::try_read_memory(bytes, "obj", 0x800028);
  ASSERT_EQ(trial.result, modelIO::TrialRead::Result::crashed) << "the reader no longer dies on this file";
  DefaultLogCapture log;
  const auto root = modelIO::SceneImporter::import_from_memory(
      bytes, "obj", [this]() -> engine::Scene& { return scene; }, textures, *ctx, materials, loader);
  EXPECT_FALSE(root);
  EXPECT_EQ(log.count("Import Path memory.obj Cause the model reader crashed"), 1u) << log.text();
  EXPECT_TRUE(scene.root_objects().empty());
}

} // namespace
} // namespace modelio_test
