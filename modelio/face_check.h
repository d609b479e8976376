#pragma once
// The check the trial read makes between the parse and the post-processing, shared with the
// importer's fuzz harness, whose helper reads as the trial does.

#include <string>

#include <assimp/scene.h>

namespace ostrel::modelIO::trial {

// The first face that names a vertex its mesh does not have, said; empty when there is none.
inline std::string index_fault(const aiScene& scene) {
  for (unsigned m = 0; scene.mMeshes != nullptr && m < scene.mNumMeshes; ++m) {
    const aiMesh* mesh = scene.mMeshes[m];
    for (unsigned f = 0; mesh != nullptr && mesh->mFaces != nullptr && f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      for (unsigned i = 0; face.mIndices != nullptr && i < face.mNumIndices; ++i) {
        if (face.mIndices[i] >= mesh->mNumVertices) {
          return "face " + std::to_string(f) + " of mesh " + std::to_string(m) + " names vertex " +
                 std::to_string(face.mIndices[i]) + " of " + std::to_string(mesh->mNumVertices) +
                 ": the model's faces name vertices it does not have";
        }
      }
    }
  }
  return {};
}

} // namespace ostrel::modelIO::trial
