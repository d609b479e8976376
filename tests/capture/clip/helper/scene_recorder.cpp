// Records the marked scene until it is killed; each frame drawn is told on
// descriptor 3 as "drawn <mark in µs>". Arguments: see scene_arguments.
#include <cstdio>
#include <exception>
#include <string>

#include <unistd.h>

#include "scene_kill.h"

namespace {
void tell(std::int64_t mark_us) {
  const std::string line = "drawn " + std::to_string(mark_us) + "\n";
  (void)!::write(3, line.data(), line.size());
}
} // namespace

int main(int argc, char** argv) {
  try {
    // Ends by itself should nobody kill it (a test that failed before): after two minutes, or when the reader
    // of its lines has gone (SIGPIPE).
    clip_test::record_scene(clip_test::parse_scene_arguments(argc, argv), 120'000'000, tell);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scene recorder: %s\n", e.what());
    return 1;
  }
  return 0;
}
