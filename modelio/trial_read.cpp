#include "modelio/trial_read.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::modelIO {

namespace {

std::mutex program_mutex;
std::optional<std::filesystem::path> chosen_program;

std::filesystem::path default_program() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path() / "kelvo_model_check";
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

// Runs the checking program with `args`, standard input from `input` (or
// /dev/null), its output thrown away, and waits at most `limit` for it.
TrialRead run(const std::vector<std::string>& args, int input, std::chrono::seconds limit) {
  const std::filesystem::path program = trial_reader();
  if (program.empty()) {
    return {TrialRead::Result::unavailable, "trial reads are off"};
  }
  if (access(program.c_str(), X_OK) != 0) {
    return {TrialRead::Result::unavailable, "no checking program " + program.string()};
  }
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return {TrialRead::Result::unavailable, "cannot start " + program.string() + ": " + std::strerror(spawned)};
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      break;
    }
    if (done < 0 && errno != EINTR) {
      return {TrialRead::Result::unavailable, std::string("lost the checking program: ") + std::strerror(errno)};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return {TrialRead::Result::timed_out,
              "the model reader took longer than " + std::to_string(limit.count()) + " s on this file"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFSIGNALED(status)) {
    return {TrialRead::Result::crashed,
            "the model reader crashed on this file (" + std::string(strsignal(WTERMSIG(status))) + ")"};
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0 || code == 2) {
    return {TrialRead::Result::survived, {}};
  }
  if (code == 64) {
    return {TrialRead::Result::unavailable, "the checking program did not understand its arguments"};
  }
  // Any other end (a sanitizer's report, an exit from inside the reader) is
  // the reader failing on the file just the same.
  return {TrialRead::Result::crashed,
          "the model reader crashed on this file (it ended with " + std::to_string(code) + ")"};
}

} // namespace

void set_trial_reader(const std::filesystem::path& program) {
  const std::lock_guard lock(program_mutex);
  chosen_program = program;
}

std::filesystem::path trial_reader() {
  const std::lock_guard lock(program_mutex);
  if (!chosen_program) {
    chosen_program = default_program();
  }
  return *chosen_program;
}

TrialRead try_read_file(const std::string& path, unsigned flags, std::chrono::seconds limit) {
  return run({std::to_string(flags), "--file", path}, -1, limit);
}

TrialRead try_read_memory(std::span<const unsigned char> data, const std::string& hint, unsigned flags,
                          std::chrono::seconds limit) {
  // The bytes go to the program as a file of its own, so a program that stops
  // reading early cannot stall or signal this one.
  Fd bytes{memfd_create("kelvo-model", MFD_CLOEXEC)};
  if (bytes.fd < 0) {
    return {TrialRead::Result::unavailable, std::string("memfd_create: ") + std::strerror(errno)};
  }
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = write(bytes.fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return {TrialRead::Result::unavailable, std::string("cannot hand the bytes over: ") + std::strerror(errno)};
    }
    written += static_cast<std::size_t>(n);
  }
  lseek(bytes.fd, 0, SEEK_SET);
  return run({std::to_string(flags), "--memory", hint}, bytes.fd, limit);
}

} // namespace ostrel::modelIO
