#pragma once
// Model files are read once in a separate program before the importer reads
// them: the model reader library crashes on some malformed files, and a crash
// there must cost the presenter a failed import, not the editor.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

namespace ostrel::modelIO {

struct TrialRead {
  enum class Result { survived, refused, crashed, timed_out, too_large, unavailable, stopped };
  Result result = Result::unavailable;
  std::string cause; // for every result but survived
};

// The checking program; by default "kelvo_model_check" beside the running
// program. An empty path turns the trial off.
void set_trial_reader(const std::filesystem::path& program);
std::filesystem::path trial_reader();

// The memory the checking program may take for a read of `bytes`: 64 bytes per byte it reads, the
// model file and each file it opens beside it (a glTF's buffers), at least the floor (256 MiB by
// default) and never more than half the memory available when the read starts. A read that needs
// more is stopped and reported too large. set_trial_memory sets the floor; 0 restores the default.
void set_trial_memory(std::uint64_t floor);
std::uint64_t trial_memory(std::uint64_t bytes);

// A read under way in the checking program. The program says on a descriptor of its own each step
// it has come through: the parse, then the whole read (post-processing and its checks), so the
// caller may run a step itself as soon as the program has passed it, and never before. Destroying
// a trial ends a program still running.
// Thread rules: one thread at a time.
class Trial {
public:
  enum class Step { parsed, read };
  // The program under way; made where it is started.
  struct Running;

  // A trial that ended before its program ran (no program, no /dev/null).
  explicit Trial(TrialRead ended);
  explicit Trial(std::unique_ptr<Running> running);
  Trial(Trial&&) noexcept;
  Trial& operator=(Trial&&) noexcept;
  ~Trial();

  // Waits until the program has passed `step` (survived), or has ended, failed, run past its time
  // or been stopped before it did (why). A program that ends well without saying its steps has
  // passed them all.
  TrialRead wait(Step step);

private:
  std::unique_ptr<Running> running_;
  TrialRead ended_;
};

// Starts the read of `path` (or `data`, of the format `hint`) with `flags` in the checking
// program, with the limits try_read_file gives.
Trial start_read_file(const std::string& path, unsigned flags, std::chrono::seconds limit = std::chrono::seconds(120),
                      std::stop_token stop = {});
Trial start_read_memory(std::span<const unsigned char> data, const std::string& hint, unsigned flags,
                        std::chrono::seconds limit = std::chrono::seconds(120), std::stop_token stop = {});

// Reads `path` (or `data`, of the format `hint`) with `flags` in the checking
// program and waits for it. The read may take 5 s and 1 s more for each MiB of
// the files it opens, never more than `limit`; a read past that is timed out. A
// file the reader refuses, or one that gives no root node, is refused with the
// reader's reason. A stop request ends the program and the trial is stopped.
// Thread rules: any thread.
TrialRead try_read_file(const std::string& path, unsigned flags, std::chrono::seconds limit = std::chrono::seconds(120),
                        std::stop_token stop = {});
TrialRead try_read_memory(std::span<const unsigned char> data, const std::string& hint, unsigned flags,
                          std::chrono::seconds limit = std::chrono::seconds(120), std::stop_token stop = {});

} // namespace ostrel::modelIO
