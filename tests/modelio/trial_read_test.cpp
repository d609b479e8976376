// Model files are tried in the checking program first: a reader that dies or
// hangs there is a failed import here, with the scene as it was.

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "import_fixture.h"
#include "modelio/model_read.h"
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
  // A file the reader refuses is refused with the reader's reason.
  const auto missing = modelIO::try_read_file((dir.path() / "missing.obj").string(), 0x800028);
  EXPECT_EQ(missing.result, modelIO::TrialRead::Result::refused);
  EXPECT_NE(missing.cause.find("Unable to open file"), std::string::npos) << missing.cause;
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

// A trial that crashes, or one that refuses the file, ends the import with its cause: the editor
// does not read the file itself (the stand-ins fail a file the reader would read).
TEST_F(ImportTest, ATrialThatCrashesOrRefusesEndsTheImportWithItsCause) {
  dir.write("quad.obj", model_fixtures::obj_quad(1.0f));
  const struct {
    const char* script;
    const char* cause;
  } cases[] = {{"kill -SEGV $$", "the model reader crashed"},
               {"echo 'the stand-in says no' >&3; exit 2", "the stand-in says no"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TrialReader failing(script(dir, "trial.sh", c.script));
    DefaultLogCapture log;
    EXPECT_FALSE(import("quad.obj"));
    EXPECT_EQ(log.count("Import Path " + (dir.path() / "quad.obj").string() + " Cause " + c.cause), 1u) << log.text();
    EXPECT_EQ(log.count("Cause "), 1u) << log.text();
    EXPECT_TRUE(scene.root_objects().empty());
  }
  // Without the checking program the file is read all the same.
  TrialReader none(dir.path() / "no-such-program");
  EXPECT_TRUE(import("quad.obj"));
  EXPECT_EQ(scene.root_objects().size(), 1u);
}

// Files of a hundred bytes or so that declare a billion vertices (the reader would reserve gigabytes
// for them): the trial's memory follows the file's size, so each is refused as too large while
// the trial and this program together stay under 1 GiB.
TEST_F(ImportTest, TinyFilesWithHugeCountsAreTooLargeWithinABoundedMemory) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"x_3e8.x", "xof 0302txt 0064\nMesh m {\n 300000000;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n"},
      {"x_1e9.x", "xof 0302txt 0064\nMesh m {\n 1000000000;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;;\n 1;\n 3;0,1,2;;\n}\n"},
      {"ply_1e9.ply", "ply\nformat ascii 1.0\nelement vertex 1000000000\nproperty float x\nproperty float y\n"
                      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n"
                      "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"ase_1e9.ase", "*3DSMAX_ASCIIEXPORT 200\n*GEOMOBJECT {\n*NODE_NAME \"m\"\n*MESH {\n"
                      "*MESH_NUMVERTEX 1000000000\n*MESH_NUMFACES 1\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n"
                      "*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n*MESH_FACE_LIST {\n"
                      "*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n}\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.text);
    DefaultLogCapture log;
    EXPECT_FALSE(import(c.name));
    EXPECT_EQ(log.count("Cause the model is too large to read: it needs more than 256 MiB of memory"), 1u)
        << log.text();
    EXPECT_TRUE(scene.root_objects().empty());
  }
  rusage self{};
  rusage children{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &self), 0);
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
  // Peak resident sizes, in KiB.
  EXPECT_LT(self.ru_maxrss + children.ru_maxrss, 1L << 20)
      << "this program " << self.ru_maxrss << " KiB, the largest trial " << children.ru_maxrss << " KiB";
}

// A small glTF file may rightly name a large buffer beside it: the trial's memory grows with each
// file the reader opens, so such a model is read even where its file alone allows too little.
TEST_F(ImportTest, TheTrialsMemoryGrowsWithTheFilesTheReaderOpens) {
  const std::vector<std::uint8_t> buffer = model_fixtures::gltf_big_buffer(std::size_t{24} << 20);
  dir.write("big.bin", std::string(buffer.begin(), buffer.end()));
  const auto model = dir.write("big.gltf", model_fixtures::gltf_big_buffer_text("big.bin", buffer.size()));
  modelIO::set_trial_memory(std::uint64_t{64} << 20);
  const auto trial = modelIO::try_read_file(model.string(), 0);
  modelIO::set_trial_memory(0);
  EXPECT_EQ(trial.result, modelIO::TrialRead::Result::survived) << trial.cause;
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

namespace modelio_test {
namespace {

std::string fixture(const std::string& name) { return std::string(KELVO_MODELIO_FILES) + "/" + name; }

// Files the reader parses but whose post-processing dies: triangulation aborts on a face without
// indices and on faces past the counts the header gives; a face naming a vertex far past the last
// brings triangulation and normal generation down, or not, by what lies in memory there. The trial
// runs those steps too, and refuses faces that name vertices their mesh lacks before any step runs,
// so each import fails with its cause and this program lives on; the same readers' sound files come in.
TEST_F(ImportTest, FilesWhosePostProcessingDiesFailTheImportOnly) {
  const struct {
    const char* name;
    const char* cause;
  } cases[] = {
      {"ply_face_without_indices.ply", "the model reader crashed"},
      {"off_count_past_vertices.off", "the model reader crashed"},
      {"ac_refs_past_count.ac", "the model reader crashed"},
      {"ply_index_far.ply", "face 5 of mesh 0 names vertex 2147483647 of 8: the model's faces name vertices it does "
                            "not have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DefaultLogCapture log;
    EXPECT_FALSE(import_path(fixture(c.name)));
    EXPECT_EQ(log.count("Import Path " + fixture(c.name) + " Cause " + c.cause), 1u) << log.text();
    EXPECT_TRUE(scene.root_objects().empty());
  }
  std::ifstream in(fixture("ply_face_without_indices.ply"), std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_FALSE(modelIO::SceneImporter::import_from_memory(
      bytes, "ply", [this]() -> engine::Scene& { return scene; }, textures, *ctx, materials, loader));
  for (const char* name : {"cube.ply", "cube.off", "cube.ac"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(import_path(fixture(name)));
  }
  EXPECT_EQ(scene.root_objects().size(), 3u);
}

// One polygon of 60,000 corners parses in a moment and takes half a minute to triangulate. The
// trial's time covers the post-processing and follows the size of what it reads, so the read is
// refused as too slow, with that cause, instead of holding the import.
TEST(TrialRead, APolygonTooSlowToTriangulateIsRefused) {
  model_fixtures::TempDir dir;
  constexpr int corners = 60000;
  std::string text;
  std::string face = "f";
  for (int i = 0; i < corners; ++i) {
    const double angle = 6.283185307179586 * i / corners;
    text += "v " + std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0\n";
    face += " " + std::to_string(i + 1);
  }
  const auto model = dir.write("polygon.obj", text + face + "\n");
  const modelIO::ModelRead read = modelIO::read_model_file(model.string());
  EXPECT_FALSE(read.scene);
  EXPECT_TRUE(read.cause.starts_with("the model reader took longer than 6.") &&
              read.cause.ends_with(" s on this file, the time a model of its size may take (5 s, and 1 s more for "
                                   "each MiB it reads)"))
      << read.cause;
}

// A FIFO would hold the read until a writer comes, a device may never end, a folder is no model:
// each is refused before the trial, naming what the path is.
TEST(TrialRead, PathsThatAreNoFileAreRefusedBeforeAnyRead) {
  model_fixtures::TempDir dir;
  const auto fifo = dir.path() / "model.obj";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* cause;
  } cases[] = {{fifo.string(), "the path names a FIFO, not a model file"},
               {"/dev/zero", "the path names a device, not a model file"},
               {dir.path().string(), "the path names a folder, not a model file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DefaultLogCapture log;
    const modelIO::ModelRead read = modelIO::read_model_file(c.path);
    EXPECT_FALSE(read.scene);
    EXPECT_EQ(read.cause, c.cause);
    EXPECT_EQ(log.count("Import Path " + c.path + " Cause " + c.cause), 1u) << log.text();
  }
}

// The checking program says each step it passes, so a caller takes a step as passed once it is
// said, without waiting for the program to end; a program that says nothing is judged by its end,
// as before, and a step that was said does not make a later failure a pass.
TEST(TrialRead, EachStepCountsAsPassedOnceTheProgramSaysSo) {
  model_fixtures::TempDir dir;
  const auto model = dir.write("quad.obj", model_fixtures::obj_quad(1.0f));
  using Result = modelIO::TrialRead::Result;
  const struct {
    const char* script;
    Result parsed;
    Result read;
  } cases[] = {
      // Each of these would end in a failure half a minute later.
      {"printf r >&4; sleep 30; exit 1", Result::survived, Result::survived},
      {"printf pr >&4; sleep 30; kill -SEGV $$", Result::survived, Result::survived},
      {"exit 0", Result::survived, Result::survived},
      {"printf p >&4; echo 'the stand-in says no' >&3; exit 2", Result::survived, Result::refused},
      {"echo 'the stand-in says no' >&3; exit 2", Result::refused, Result::refused},
      {"kill -SEGV $$", Result::crashed, Result::crashed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TrialReader stand_in(script(dir, "trial.sh", c.script));
    modelIO::Trial trial = modelIO::start_read_file(model.string(), 0x800028);
    EXPECT_EQ(trial.wait(modelIO::Trial::Step::parsed).result, c.parsed);
    EXPECT_EQ(trial.wait(modelIO::Trial::Step::read).result, c.read);
    const std::vector<unsigned char> bytes{'v'};
    EXPECT_EQ(modelIO::try_read_memory(bytes, "obj", 0x800028).result, c.read);
  }
  // A parse said, then a hang: the read runs past the caller's limit.
  TrialReader hanging(script(dir, "trial.sh", "printf p >&4; exec sleep 30"));
  modelIO::Trial trial = modelIO::start_read_file(model.string(), 0x800028, std::chrono::seconds(1));
  EXPECT_EQ(trial.wait(modelIO::Trial::Step::parsed).result, Result::survived);
  const modelIO::TrialRead read = trial.wait(modelIO::Trial::Step::read);
  EXPECT_EQ(read.result, Result::timed_out);
  EXPECT_EQ(read.cause, "the model reader took longer than 1 s on this file");
}

// The editor parses once the trial has parsed, and post-processes only once the trial has come
// through the post-processing: a trial that parses this file and then dies in its post-processing
// (as the real one does) ends the read with the trial's cause, and the steps that would abort
// this program never run here.
TEST(TrialRead, NoStepRunsHereBeforeTheTrialHasPassedIt) {
  model_fixtures::TempDir dir;
  const std::string model = fixture("ply_face_without_indices.ply");
  std::ifstream in(model, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  const struct {
    const char* script;
    const char* cause;
  } cases[] = {{"printf p >&4; kill -ABRT $$", "the model reader crashed on this file (Aborted)"},
               {"printf p >&4; printf 'the stand-in says no' >&3; exit 2", "the stand-in says no"},
               {"printf p >&4; exit 1", "the model reader crashed on this file (it ended with 1)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TrialReader stand_in(script(dir, "trial.sh", c.script));
    DefaultLogCapture log;
    const modelIO::ModelRead read = modelIO::read_model_file(model);
    EXPECT_FALSE(read.scene);
    EXPECT_EQ(read.cause, c.cause);
    EXPECT_EQ(log.count("Import Path " + model + " Cause " + c.cause), 1u) << log.text();
    const modelIO::ModelRead from_memory = modelIO::read_model_memory(bytes, "ply");
    EXPECT_FALSE(from_memory.scene);
    EXPECT_EQ(from_memory.cause, c.cause);
  }
}

// The read here, a parse and then the post-processing, gives the scene one read with the same
// flags gives: every mesh's vertices, normals, texture coordinates and faces, from a file and from
// memory.
TEST(TrialRead, TheReadInStepsGivesTheSceneOfOneRead) {
  model_fixtures::TempDir dir;
  dir.write("quad.mtl", model_fixtures::obj_quad_material(1.0f));
  dir.write("paint.mtl", model_fixtures::obj_textured_material("quadrant.png"));
  std::string stl(80, ' ');
  const std::uint32_t count = 2;
  stl.append(reinterpret_cast<const char*>(&count), 4);
  for (const std::array<float, 12>& t : {std::array<float, 12>{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0},
                                         std::array<float, 12>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f}}) {
    stl.append(reinterpret_cast<const char*>(t.data()), sizeof(float) * t.size());
    stl.append(2, '\0');
  }
  const std::string paths[] = {
      dir.write("quad.obj", model_fixtures::obj_quad(1.0f)).string(),
      dir.write("textured.obj", model_fixtures::obj_textured_quad()).string(),
      dir.write("quad.gltf", model_fixtures::gltf_textured_quad("quadrant.png")).string(),
      dir.write("two.stl", stl).string(),
      dir.write("hierarchy.dae", model_fixtures::collada_hierarchy()).string(),
      dir.write("skinned.gltf", model_fixtures::gltf_skinned()).string(),
      fixture("cube.ply"),
      fixture("cube.off"),
      fixture("cube.ac"),
  };
  const auto same_meshes = [](const aiScene& got, const aiScene& want) {
    ASSERT_EQ(got.mNumMeshes, want.mNumMeshes);
    EXPECT_EQ(got.mNumMaterials, want.mNumMaterials);
    EXPECT_EQ(got.mNumAnimations, want.mNumAnimations);
    for (unsigned m = 0; m < want.mNumMeshes; ++m) {
      SCOPED_TRACE("mesh " + std::to_string(m));
      const aiMesh& a = *got.mMeshes[m];
      const aiMesh& b = *want.mMeshes[m];
      ASSERT_EQ(a.mNumVertices, b.mNumVertices);
      ASSERT_EQ(a.mNumFaces, b.mNumFaces);
      EXPECT_EQ(a.mPrimitiveTypes, b.mPrimitiveTypes);
      EXPECT_EQ(a.mMaterialIndex, b.mMaterialIndex);
      ASSERT_EQ(a.HasNormals(), b.HasNormals());
      ASSERT_EQ(a.HasTextureCoords(0), b.HasTextureCoords(0));
      for (unsigned v = 0; v < b.mNumVertices; ++v) {
        EXPECT_EQ(a.mVertices[v], b.mVertices[v]) << "vertex " << v;
        if (b.HasNormals()) {
          EXPECT_EQ(a.mNormals[v], b.mNormals[v]) << "normal " << v;
        }
        if (b.HasTextureCoords(0)) {
          EXPECT_EQ(a.mTextureCoords[0][v], b.mTextureCoords[0][v]) << "texture coordinate " << v;
        }
      }
      for (unsigned f = 0; f < b.mNumFaces; ++f) {
        ASSERT_EQ(a.mFaces[f].mNumIndices, b.mFaces[f].mNumIndices);
        for (unsigned i = 0; i < b.mFaces[f].mNumIndices; ++i) {
          EXPECT_EQ(a.mFaces[f].mIndices[i], b.mFaces[f].mIndices[i]) << "face " << f;
        }
      }
    }
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Assimp::Importer importer;
    const aiScene* want = importer.ReadFile(path, modelIO::model_read_flags);
    ASSERT_NE(want, nullptr) << importer.GetErrorString();
    const modelIO::ModelRead read = modelIO::read_model_file(path);
    ASSERT_TRUE(read.scene) << read.cause;
    same_meshes(*read.scene, *want);
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string hint = std::filesystem::path(path).extension().string().substr(1);
    Assimp::Importer memory_importer;
    const aiScene* want_memory =
        memory_importer.ReadFileFromMemory(bytes.data(), bytes.size(), modelIO::model_read_flags, hint.c_str());
    const modelIO::ModelRead from_memory = modelIO::read_model_memory(bytes, hint);
    ASSERT_EQ(from_memory.scene != nullptr, want_memory != nullptr) << from_memory.cause;
    if (want_memory != nullptr) {
      same_meshes(*from_memory.scene, *want_memory);
    }
  }
}

} // namespace
} // namespace modelio_test
