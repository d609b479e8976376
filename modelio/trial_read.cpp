#include "modelio/trial_read.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "modelio/trial_limits.h"

extern char** environ;

namespace ostrel::modelIO {

namespace {

std::mutex program_mutex;
std::optional<std::filesystem::path> chosen_program;
std::uint64_t chosen_floor = 0;

constexpr std::uint64_t default_floor = std::uint64_t{256} << 20;

// Half the memory the machine has free now (MemAvailable), else half of all it has.
std::uint64_t memory_ceiling() {
  if (FILE* info = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info) != nullptr) {
      found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    }
    std::fclose(info);
    if (found) {
      return std::uint64_t{kib} * 1024 / 2;
    }
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) / 2 : default_floor;
}

std::uint64_t budget_for(std::uint64_t bytes, std::uint64_t ceiling) {
  std::uint64_t floor = 0;
  {
    const std::lock_guard lock(program_mutex);
    floor = chosen_floor != 0 ? chosen_floor : default_floor;
  }
  const std::uint64_t wanted =
      bytes > ceiling / trial::memory_per_byte ? ceiling : std::max(floor, bytes * trial::memory_per_byte);
  return std::min(wanted, ceiling);
}

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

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

// At most the first 4 KiB of what the checking program wrote.
std::string said_text(int fd) {
  char text[4096];
  const ssize_t n = pread(fd, text, sizeof text, 0);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// Runs the checking program with `args`, standard input from `input` (or
// /dev/null), its memory by the `bytes` it reads, and waits at most `limit` for it.
TrialRead run(const std::vector<std::string>& args, int input, std::uint64_t bytes, std::chrono::seconds limit,
              const std::stop_token& stop) {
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

  const std::uint64_t ceiling = memory_ceiling();
  const std::uint64_t memory = budget_for(bytes, ceiling);
  std::vector<std::string> variables;
  const std::string prefix = std::string(trial::memory_variable) + "=";
  const std::string ceiling_prefix = std::string(trial::ceiling_variable) + "=";
  const std::string time_prefix = std::string(trial::time_ceiling_variable) + "=";
  for (char** v = environ; *v != nullptr; ++v) {
    if (std::strncmp(*v, prefix.c_str(), prefix.size()) != 0 &&
        std::strncmp(*v, ceiling_prefix.c_str(), ceiling_prefix.size()) != 0 &&
        std::strncmp(*v, time_prefix.c_str(), time_prefix.size()) != 0) {
      variables.emplace_back(*v);
    }
  }
  variables.push_back(prefix + std::to_string(memory));
  variables.push_back(ceiling_prefix + std::to_string(ceiling));
  variables.push_back(time_prefix + std::to_string(std::chrono::milliseconds(limit).count()));
  std::vector<char*> envp;
  for (std::string& v : variables) {
    envp.push_back(v.data());
  }
  envp.push_back(nullptr);
  const Fd null_in{input >= 0 ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC)};
  const Fd null_out{open("/dev/null", O_WRONLY | O_CLOEXEC)};
  if ((input < 0 && null_in.fd < 0) || null_out.fd < 0) {
    return {TrialRead::Result::unavailable, std::string("cannot open /dev/null: ") + std::strerror(errno)};
  }
  // What the program says comes back in a file of its own, read once it has ended.
  const Fd said{memfd_create("kelvo-model-check-out", MFD_CLOEXEC)};
  if (said.fd < 0) {
    return {TrialRead::Result::unavailable, std::string("memfd_create: ") + std::strerror(errno)};
  }

  // The address-space limit must hold from the program's first instruction, so it is set between
  // fork and exec, where only async-signal-safe calls are made.
  const pid_t child = fork();
  if (child < 0) {
    return {TrialRead::Result::unavailable, "cannot start " + program.string() + ": " + std::strerror(errno)};
  }
  if (child == 0) {
    if (dup2(input >= 0 ? input : null_in.fd, STDIN_FILENO) < 0 || dup2(null_out.fd, STDOUT_FILENO) < 0 ||
        dup2(null_out.fd, STDERR_FILENO) < 0) {
      _exit(127);
    }
    // dup2 onto itself keeps the close-on-exec flag, so that case clears it by hand.
    if (said.fd == trial::said_fd ? fcntl(said.fd, F_SETFD, 0) < 0 : dup2(said.fd, trial::said_fd) < 0) {
      _exit(127);
    }
#ifndef KELVO_TRIAL_WATCHES_MEMORY
    const rlimit limit{memory, ceiling};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      _exit(127);
    }
#endif
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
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
    if (stop.stop_requested()) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return {TrialRead::Result::stopped, "the read was stopped"};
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
  if (code == 0) {
    return {TrialRead::Result::survived, {}};
  }
  if (code == trial::exit_refused) {
    const std::string reason = said_text(said.fd);
    return {TrialRead::Result::refused, reason.empty() ? "the model reader refused the file" : reason};
  }
  if (code == trial::exit_too_large) {
    // The program's memory may have grown with the files the reader opened.
    const std::uint64_t had = std::strtoull(said_text(said.fd).c_str(), nullptr, 10);
    return {TrialRead::Result::too_large,
            "the model is too large to read: it needs more than " + mebibytes(std::max(had, memory)) + " of memory"};
  }
  if (code == trial::exit_timed_out) {
    const double allowed = static_cast<double>(std::strtoull(said_text(said.fd).c_str(), nullptr, 10)) / 1000.0;
    return {TrialRead::Result::timed_out,
            fmt::format("the model reader took longer than {:.1f} s on this file, the time a model of its size may "
                        "take ({} s, and {} s more for each MiB it reads)",
                        allowed, trial::time_floor_ms / 1000, trial::time_per_mib_ms / 1000)};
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

void set_trial_memory(std::uint64_t floor) {
  const std::lock_guard lock(program_mutex);
  chosen_floor = floor;
}

std::uint64_t trial_memory(std::uint64_t bytes) { return budget_for(bytes, memory_ceiling()); }

TrialRead try_read_file(const std::string& path, unsigned flags, std::chrono::seconds limit, std::stop_token stop) {
  std::error_code ec;
  const std::uint64_t bytes = std::filesystem::file_size(path, ec);
  return run({std::to_string(flags), "--file", path}, -1, ec ? 0 : bytes, limit, stop);
}

TrialRead try_read_memory(std::span<const unsigned char> data, const std::string& hint, unsigned flags,
                          std::chrono::seconds limit, std::stop_token stop) {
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
  return run({std::to_string(flags), "--memory", hint}, bytes.fd, data.size(), limit, stop);
}

} // namespace ostrel::modelIO
