// Reads one model file the way the importer does and says only whether the
// read came back: 0 read, 2 refused. A file that brings the model reader down
// takes this program with it, never the editor.
//
// Usage: kelvo_model_check <flags> --file <path>
//        kelvo_model_check <flags> --memory <hint>   (the bytes on standard input)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    return 64;
  }
  const unsigned flags = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 0));
  const std::string mode = argv[2];
  Assimp::Importer importer;
  const aiScene* scene = nullptr;
  if (mode == "--file") {
    scene = importer.ReadFile(argv[3], flags);
  } else if (mode == "--memory") {
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), stdin)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (!bytes.empty()) {
      scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), flags, argv[3]);
    }
  } else {
    return 64;
  }
  return scene != nullptr ? 0 : 2;
}
