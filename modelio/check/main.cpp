// Reads one model file the way the importer does, with its post-processing, and says only whether
// the read came back, and on descriptor 4 each step as it passes it ('p' parsed, 'r' read): 0 read, 2 refused (the
// reason on descriptor 3), 3 it needed more memory than it has (that memory on descriptor 3), 4 it took longer than it
// may (that time in milliseconds on descriptor 3). A file that brings the model reader down takes this program with it,
// never the editor.
//
// Usage: kelvo_model_check <flags> --file <path>
//        kelvo_model_check <flags> --memory <hint>   (the bytes on standard input)

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <assimp/DefaultIOSystem.h>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "modelio/face_check.h"
#include "modelio/trial_limits.h"

namespace {

namespace trial = ostrel::modelIO::trial;

// The memory this read may take; it grows with the files the reader opens, up to the ceiling.
std::atomic<unsigned long long> budget{0};
unsigned long long ceiling = 0;
// The time it may take, likewise, in milliseconds from the start.
std::atomic<unsigned long long> time_allowed_ms{trial::time_floor_ms};
unsigned long long time_ceiling_ms = 0;
const auto started = std::chrono::steady_clock::now();

void write_out(const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(trial::said_fd, text, length);
    if (n <= 0) {
      return;
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Says that the read has come through `step`. A caller that has gone away is no failure of the file.
void passed(char step) {
  while (write(trial::passed_fd, &step, 1) < 0 && errno == EINTR) {
  }
}

// Formats into a buffer of its own: running out of memory must not need any to say so.
[[noreturn]] void too_large() {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%llu", budget.load());
  write_out(line, n > 0 ? static_cast<std::size_t>(n) : 0);
  _exit(trial::exit_too_large);
}

[[noreturn]] void too_long() {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%llu", time_allowed_ms.load());
  write_out(line, n > 0 ? static_cast<std::size_t>(n) : 0);
  _exit(trial::exit_timed_out);
}

void set_budget(unsigned long long bytes) {
  budget = bytes;
#ifndef KELVO_TRIAL_WATCHES_MEMORY
  const rlimit limit{bytes, ceiling};
  setrlimit(RLIMIT_AS, &limit);
#endif
}

unsigned long long from_environment(const char* name) {
  const char* given = std::getenv(name);
  return given != nullptr ? std::strtoull(given, nullptr, 10) : 0;
}

// Counts the bytes of every file the reader opens, and grows the budget with them: a small model
// file may rightly name large buffers beside it.
class CountingIO final : public Assimp::DefaultIOSystem {
public:
  void count(const std::string& path, unsigned long long bytes) {
    std::error_code ec;
    const std::filesystem::path key = std::filesystem::weakly_canonical(path, ec);
    if (!seen_.insert(ec ? std::filesystem::path(path) : key).second) {
      return;
    }
    read_ += bytes;
    const unsigned long long time = trial::time_floor_ms + read_ / (1 << 20) * trial::time_per_mib_ms +
                                    read_ % (1 << 20) * trial::time_per_mib_ms / (1 << 20);
    time_allowed_ms = time_ceiling_ms > 0 ? std::min(time, time_ceiling_ms) : time;
    const unsigned long long wanted = std::min(ceiling, read_ * trial::memory_per_byte);
    if (budget > 0 && wanted > budget) {
      set_budget(wanted);
    }
  }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    Assimp::IOStream* stream = DefaultIOSystem::Open(file, mode);
    if (stream != nullptr && file != nullptr) {
      count(file, stream->FileSize());
    }
    return stream;
  }

private:
  std::set<std::filesystem::path> seen_;
  unsigned long long read_ = 0;
};

#ifdef KELVO_TRIAL_WATCHES_MEMORY
// The model reader's own leaks are no failure of the file.
extern "C" int __lsan_is_turned_off() { return 1; }

bool over_budget() {
  if (budget == 0) {
    return false;
  }
  static const unsigned long long page = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
  unsigned long long size = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2) {
      resident = 0;
    }
    std::fclose(statm);
  }
  return resident * page > budget;
}
#else
bool over_budget() { return false; }
#endif

// The read's time (and, in sanitizer builds, its memory) watched from a thread of its own: the
// step that runs too long never returns to say so.
void watch() {
  std::thread([] {
    for (;;) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (static_cast<unsigned long long>(spent.count()) > time_allowed_ms) {
        too_long();
      }
      if (over_budget()) {
        too_large();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}

int refused(const std::string& reason) {
  write_out(reason.data(), reason.size());
  return trial::exit_refused;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    return 64;
  }
  // The reader catches the allocation failure of a file too large and calls the file refused; it
  // must end here instead, so that the editor does not read the file itself.
  std::set_new_handler(too_large);
  std::signal(SIGPIPE, SIG_IGN);
  const unsigned long long given = from_environment(trial::memory_variable);
  ceiling = std::max(given, from_environment(trial::ceiling_variable));
  if (given > 0) {
    set_budget(given);
  }
  time_ceiling_ms = from_environment(trial::time_ceiling_variable);
  if (time_ceiling_ms > 0) {
    time_allowed_ms = std::min(time_allowed_ms.load(), time_ceiling_ms);
  }
  watch();
  const unsigned flags = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 0));
  const std::string mode = argv[2];
  Assimp::Importer importer;
  auto* io = new CountingIO;
  importer.SetIOHandler(io);
  const aiScene* scene = nullptr;
  if (mode == "--file") {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(argv[3], ec);
    io->count(argv[3], ec ? 0 : bytes);
    scene = importer.ReadFile(argv[3], 0);
  } else if (mode == "--memory") {
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), stdin)) > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (bytes.empty()) {
      return refused("no bytes to read");
    }
    scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, argv[3]);
  } else {
    return 64;
  }
  if (scene == nullptr) {
    return refused(importer.GetErrorString());
  }
  passed(trial::passed_parse);
  // The steps the editor's read runs after the parse, on what was parsed; faces that name vertices
  // past their mesh's would have the steps read memory whose contents differ from one program to
  // the next, so such a file is refused here rather than left to survive by luck.
  if (const std::string fault = trial::index_fault(*scene); !fault.empty()) {
    return refused(fault);
  }
  scene = importer.ApplyPostProcessing(flags);
  if (scene == nullptr) {
    return refused(importer.GetErrorString());
  }
  if (scene->mRootNode == nullptr) {
    return refused(trial::no_root_cause);
  }
  passed(trial::passed_read);
  // Freeing the scene would only keep the caller from its own steps a little longer.
  _exit(0);
}
