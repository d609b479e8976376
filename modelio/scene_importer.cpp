/*
 * Runs one import per call: each entry point makes a fresh ImportContext, starts it from a path, a
 * memory block or a finished read, and turns the result into an ImportOutcome. All of them go
 * through guarded, which converts standard exceptions into a failed outcome. The path and memory
 * variants then hand back only the root, so their callers find the cause of a thrown failure in
 * the log alone.
 */
#include "modelio/scene_importer.h"

#include <exception>

#include <spdlog/spdlog.h>

#include "engine/game_object.h"
#include "modelio/import_context.h"

namespace ostrel::modelIO {

namespace {

// A failure of the stages is the caller's failed import, never its crash; the model was built
// apart from the scene, so dropping it leaves the scene as it was.
template <class Run> ImportOutcome guarded(const std::string& source, Run&& run) {
  try {
    // The context lives inside `run`, so unwinding has already destroyed it when the handler below
    // starts.
    return run();
  } catch (const std::exception& e) {
    spdlog::error("Import Path {} Cause {}", source, e.what());
    return {nullptr, e.what(), {}};
  }
}

// Takes the context by reference because cause and note are read here, after the run passed as the
// second argument has finished. A null root is the failure that comes without an exception.
ImportOutcome outcome(ImportContext& import, std::shared_ptr<engine::IGameObject> root) {
  return {root, root ? std::string() : import.cause(), import.note()};
}

} // namespace

std::shared_ptr<engine::IGameObject> SceneImporter::importer(const std::string& path, const SceneGetter& scene,
                                                             const TextureMap& textures,
                                                             backend::IDeviceContext<0>& context,
                                                             backend::MaterialManager& materials,
                                                             const TextureLoader& loader) {
  return guarded(path,
                 [&] {
                   ImportContext import(scene, context, materials, &textures);
                   return outcome(import, import.run_file(path, loader));
                 })
      .root;
}

std::shared_ptr<engine::IGameObject>
SceneImporter::import_from_memory(gsl::span<unsigned char> data, const std::string& hint, const SceneGetter& scene,
                                  const TextureMap& textures, backend::IDeviceContext<0>& context,
                                  backend::MaterialManager& materials, const TextureLoader& loader) {
  // This label is only for the log: hint "fbx" gives "memory.fbx", while run_memory gets the bare
  // hint.
  return guarded("memory." + hint,
                 [&] {
                   ImportContext import(scene, context, materials, &textures);
                   return outcome(import, import.run_memory(data, hint, loader));
                 })
      .root;
}

ImportOutcome SceneImporter::import_read(ModelRead read, const std::string& path, const SceneGetter& scene,
                                         const TextureMap& textures, backend::IDeviceContext<0>& context,
                                         backend::MaterialManager& materials, const TextureLoader& loader) {
  return guarded(path, [&] {
    ImportContext import(scene, context, materials, &textures);
    // `read` is this function's own copy, so it can be moved on; `path` serves only as the log
    // label.
    return outcome(import, import.run_read(std::move(read), loader, true));
  });
}

} // namespace ostrel::modelIO
