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
  if (std::string cause = trial_cause(try_read_file(path, model_read_flags, std::chrono::seconds(120), stop));
      !cause.empty()) {
    return failed(path, std::move(cause));
  }
  Assimp::Importer importer;
  return taken(importer.ReadFile(path.c_str(), model_read_flags), path, importer);
}

ModelRead read_model_memory(std::span<const unsigned char> data, const std::string& hint, std::stop_token stop) {
  // The bytes have no path: the lines name the format hint instead.
  const std::string source = "memory." + hint;
  if (data.empty()) {
    return failed(source, "there are no bytes to read");
  }
  if (std::string cause = trial_cause(try_read_memory(data, hint, model_read_flags, std::chrono::seconds(120), stop));
      !cause.empty()) {
    return failed(source, std::move(cause));
  }
  Assimp::Importer importer;
  return taken(importer.ReadFileFromMemory(data.data(), data.size(), model_read_flags, hint.c_str()), source, importer);
}

} // namespace ostrel::modelIO
