#pragma once
// The read of a model that the import's stages then convert: tried first in the checking program
// with the very flags of the read (so a crash, an abort or a run past its time in any
// post-processing step ends there, not here), then read here a step behind it: the parse once the
// trial has parsed (while the trial post-processes), the post-processing once the trial has come
// through it. Apart from the stages so that it can run off the thread that owns the scene.
//
// Thread rules: any thread; nothing is shared between calls.

#include <memory>
#include <span>
#include <stop_token>
#include <string>

struct aiScene;

namespace ostrel::modelIO {

// Deletes a scene the reader gave away; out of line, where the scene's type is whole.
struct SceneDelete {
  void operator()(aiScene* scene) const;
};

// A read scene, or why there is none.
struct ModelRead {
  std::unique_ptr<aiScene, SceneDelete> scene;
  std::string cause; // set when `scene` is empty
  // Flagged incomplete by the reader (logged; its stages still run).
  bool incomplete = false;
};

// Post-processing of every read: triangulate, generate normals, flip texture coordinates.
inline constexpr unsigned model_read_flags = 0x800028;

// Why `path` names no file the reader may open, or empty: a FIFO would hold the read until a
// writer comes, a device may never end, a folder holds no model. A missing path is left to the
// reader, whose message names it.
std::string not_a_model_file(const std::string& path);

// Reads `path` (or `data`, of the format `hint`); a failure is logged as "Import Path {} Cause {}"
// with `source` (the path, or "memory." and the hint). A stop request ends a trial that is still
// running, and then nothing is read.
ModelRead read_model_file(const std::string& path, std::stop_token stop = {});
ModelRead read_model_memory(std::span<const unsigned char> data, const std::string& hint, std::stop_token stop = {});

} // namespace ostrel::modelIO
