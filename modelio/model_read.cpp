#include "modelio/model_read.h"

#include <filesystem>
#include <mutex>

#include <sys/stat.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <spdlog/spdlog.h>

#include "modelio/trial_limits.h"
#include "modelio/trial_read.h"

namespace ostrel::modelIO {

namespace {

ModelRead failed(const std::string& source, std::string cause) {
  spdlog::error("Import Path {} Cause {}", source, cause);
  return {nullptr, std::move(cause), false};
}

// A read the checking program refused or could not survive is not done here: its cause, else
// empty. Without that program the read goes ahead unchecked, said once.
std::string trial_cause(const TrialRead& trial) {
  if (trial.result == TrialRead::Result::unavailable) {
    static std::once_flag once;
    std::call_once(once, [&] { spdlog::warn("Model files are read without a trial read first: {}", trial.cause); });
    return {};
  }
  return trial.result == TrialRead::Result::survived ? std::string() : trial.cause;
}

// What the reader gave: the scene, or why there is none. A scene flagged incomplete is logged and kept.
ModelRead taken(const aiScene* scene, const std::string& source, Assimp::Importer& importer) {
  const bool incomplete = scene != nullptr && (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0;
  if (scene == nullptr || scene->mRootNode == nullptr || incomplete) {
    // The reader says nothing of a scene it gave without a root node.
    const std::string said = importer.GetErrorString();
    const std::string cause = scene != nullptr && scene->mRootNode == nullptr ? trial::no_root_cause
                              : said.empty() && incomplete                    ? "the model reader read it only in part"
                              : said.empty()                                  ? "the model reader gave no reason"
                                                                              : said;
    spdlog::error("Import Path {} Cause {}", source, cause);
    if (scene == nullptr || scene->mRootNode == nullptr) {
      return {nullptr, cause, false};
    }
  }
  return {std::unique_ptr<aiScene, SceneDelete>(importer.GetOrphanedScene()), {}, incomplete};
}

// The read, step by step behind the trial: the parse once the trial has parsed (it runs while the
// trial post-processes), the post-processing once the trial has come through it. `parse(importer,
// flags)` reads with the reader's flags; with 0 it only parses, and the post-processing after it
// makes the scene a read with the flags would.
template <class Parse> ModelRead read_after(Trial trial, const std::string& source, const Parse& parse) {
  Assimp::Importer importer;
  const TrialRead parsed = trial.wait(Trial::Step::parsed);
  if (std::string cause = trial_cause(parsed); !cause.empty()) {
    return failed(source, std::move(cause));
  }
  if (parsed.result == TrialRead::Result::unavailable) {
    return taken(parse(importer, model_read_flags), source, importer);
  }
  const aiScene* scene = parse(importer, 0);
  if (std::string cause = trial_cause(trial.wait(Trial::Step::read)); !cause.empty()) {
    return failed(source, std::move(cause));
  }
  if (scene != nullptr) {
    scene = importer.ApplyPostProcessing(model_read_flags);
  }
  return taken(scene, source, importer);
}

} // namespace

void SceneDelete::operator()(aiScene* scene) const { delete scene; }

std::string not_a_model_file(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) {
    return {};
  }
  const char* kind = S_ISDIR(status.st_mode)                              ? "a folder"
                     : S_ISFIFO(status.st_mode)                           ? "a FIFO"
                     : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                     : S_ISSOCK(status.st_mode)                           ? "a socket"
                                                                          : "no regular file";
  return std::string("the path names ") + kind + ", not a model file";
}

ModelRead read_model_file(const std::string& path, std::stop_token stop) {
  if (std::string cause = not_a_model_file(path); !cause.empty()) {
    return failed(path, std::move(cause));
  }
  return read_after(start_read_file(path, model_read_flags, std::chrono::seconds(120), std::move(stop)), path,
                    [&path](Assimp::Importer& importer, unsigned flags) { return importer.ReadFile(path, flags); });
}

ModelRead read_model_memory(std::span<const unsigned char> data, const std::string& hint, std::stop_token stop) {
  // The bytes have no path: the lines name the format hint instead.
  const std::string source = "memory." + hint;
  if (data.empty()) {
    return failed(source, "there are no bytes to read");
  }
  return read_after(start_read_memory(data, hint, model_read_flags, std::chrono::seconds(120), std::move(stop)), source,
                    [&](Assimp::Importer& importer, unsigned flags) {
                      return importer.ReadFileFromMemory(data.data(), data.size(), flags, hint.c_str());
                    });
}

} // namespace ostrel::modelIO
