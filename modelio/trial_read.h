#pragma once
// Model files are read once in a separate program before the importer reads
// them: the model reader library crashes on some malformed files, and a crash
// there must cost the presenter a failed import, not the editor.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace ostrel::modelIO {

struct TrialRead {
  enum class Result { survived, crashed, timed_out, too_large, unavailable };
  Result result = Result::unavailable;
  std::string cause; // for every result but survived
};

// The checking program; by default "kelvo_model_check" beside the running
// program. An empty path turns the trial off.
void set_trial_reader(const std::filesystem::path& program);
std::filesystem::path trial_reader();

// The memory the checking program may take, in bytes; by default half the machine's memory (at
// least 1 GiB), as the editor's own read of the file needs about as much again. 0 restores the
// default. A read that needs more is stopped and reported too large.
void set_trial_memory(std::uint64_t bytes);
std::uint64_t trial_memory();

// Reads `path` (or `data`, of the format `hint`) with `flags` in the checking
// program and waits for it, at most `limit`. Thread rules: any thread.
TrialRead try_read_file(const std::string& path, unsigned flags,
                        std::chrono::seconds limit = std::chrono::seconds(120));
TrialRead try_read_memory(std::span<const unsigned char> data, const std::string& hint, unsigned flags,
                          std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace ostrel::modelIO
