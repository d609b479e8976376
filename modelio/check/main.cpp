// Reads one model file the way the importer does and says only whether the
// read came back: 0 read, 2 refused, 3 it needed more memory than it has. A
// file that brings the model reader down takes this program with it, never the
// editor.
//
// Usage: kelvo_model_check <flags> --file <path>
//        kelvo_model_check <flags> --memory <hint>   (the bytes on standard input)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "modelio/trial_limits.h"

namespace {

// The reader catches the allocation failure of a file too large and calls the file refused; it
// must end here instead, so that the editor does not read the file itself.
void out_of_memory() { _exit(ostrel::modelIO::trial::exit_too_large); }

#ifdef KELVO_TRIAL_WATCHES_MEMORY
// The model reader's own leaks are no failure of the file.
extern "C" int __lsan_is_turned_off() { return 1; }

void watch_memory() {
  const char* given = std::getenv(ostrel::modelIO::trial::memory_variable);
  const unsigned long long budget = given != nullptr ? std::strtoull(given, nullptr, 10) : 0;
  if (budget == 0) {
    return;
  }
  std::thread([budget] {
    const unsigned long long page = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    for (;;) {
      unsigned long long size = 0, resident = 0;
      if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2) {
          resident = 0;
        }
        std::fclose(statm);
      }
      if (resident * page > budget) {
        _exit(ostrel::modelIO::trial::exit_too_large);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}
#else
void watch_memory() {}
#endif

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    return 64;
  }
  std::set_new_handler(out_of_memory);
  watch_memory();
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
