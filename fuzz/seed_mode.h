#pragma once
// Harnesses whose seeds come from the program's own writers make them on request: run with
// KELVO_FUZZ_WRITE_SEEDS=<folder>, such a harness writes its seeds there and exits instead of fuzzing.

#include <cstdlib>
#include <filesystem>

namespace ostrel::fuzz {

inline void write_seeds_if_asked(void (*write_seeds)(const std::filesystem::path& folder)) {
  if (const char* folder = std::getenv("KELVO_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(folder);
    write_seeds(folder);
    std::exit(0);
  }
}

} // namespace ostrel::fuzz
