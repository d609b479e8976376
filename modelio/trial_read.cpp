#include "modelio/trial_read.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
  Fd() = default;
  explicit Fd(int opened) : fd(opened) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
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

// What the end of the checking program means for the read.
TrialRead ended_with(int status, int said, std::uint64_t memory) {
  if (WIFSIGNALED(status)) {
    return {TrialRead::Result::crashed,
            "the model reader crashed on this file (" + std::string(strsignal(WTERMSIG(status))) + ")"};
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) {
    return {TrialRead::Result::survived, {}};
  }
  if (code == trial::exit_refused) {
    const std::string reason = said_text(said);
    return {TrialRead::Result::refused, reason.empty() ? "the model reader refused the file" : reason};
  }
  if (code == trial::exit_too_large) {
    // The program's memory may have grown with the files the reader opened.
    const std::uint64_t had = std::strtoull(said_text(said).c_str(), nullptr, 10);
    return {TrialRead::Result::too_large,
            "the model is too large to read: it needs more than " + mebibytes(std::max(had, memory)) + " of memory"};
  }
  if (code == trial::exit_timed_out) {
    const double allowed = static_cast<double>(std::strtoull(said_text(said).c_str(), nullptr, 10)) / 1000.0;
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

struct Trial::Running {
  pid_t child = -1;
  bool reaped = false;
  // The program's steps, as it passes them; closed once it has nothing more to say.
  Fd passed;
  // Readable when the program has ended; -1 where the kernel cannot say, and then it is asked.
  Fd process;
  Fd said;
  std::uint64_t memory = 0;
  std::chrono::seconds limit{};
  std::chrono::steady_clock::time_point deadline;
  std::stop_token stop;
  bool parse_passed = false;
  bool read_passed = false;

  ~Running() {
    // Not reaped, the child's number cannot have gone to another process.
    if (child > 0 && !reaped) {
      kill(child, SIGKILL);
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  TrialRead finish(TrialRead why) {
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    return why;
  }

  void take_steps() {
    char steps[16];
    const ssize_t n = read(passed.fd, steps, sizeof steps);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      passed = Fd();
    }
    for (ssize_t i = 0; i < n; ++i) {
      parse_passed = parse_passed || steps[i] == trial::passed_parse || steps[i] == trial::passed_read;
      read_passed = read_passed || steps[i] == trial::passed_read;
    }
  }

  // The program's end, once it has come.
  std::optional<TrialRead> ended() {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      reaped = true;
      return ended_with(status, said.fd, memory);
    }
    if (done < 0 && errno != EINTR) {
      reaped = true;
      return TrialRead{TrialRead::Result::unavailable,
                       std::string("lost the checking program: ") + std::strerror(errno)};
    }
    return std::nullopt;
  }

  // Survived once `step` is passed; the program's end (or the trial's) when it comes first.
  TrialRead wait_for(Step step) {
    for (;;) {
      if (step == Step::parsed ? parse_passed : read_passed) {
        return TrialRead{TrialRead::Result::survived, {}};
      }
      if (std::optional<TrialRead> end = ended()) {
        return *end;
      }
      if (stop.stop_requested()) {
        return finish({TrialRead::Result::stopped, "the read was stopped"});
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        return finish({TrialRead::Result::timed_out,
                       "the model reader took longer than " + std::to_string(limit.count()) + " s on this file"});
      }
      // Woken by a step or the end; a stop request is looked at every 50 ms.
      pollfd watched[2] = {{passed.fd, POLLIN, 0}, {process.fd, POLLIN, 0}};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      const int wait_ms = process.fd >= 0 ? 50 : 5;
      if (poll(watched, 2, static_cast<int>(std::min<long long>(left, wait_ms))) > 0 &&
          (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        take_steps();
      }
    }
  }
};

Trial::Trial(TrialRead ended) : ended_(std::move(ended)) {}
Trial::Trial(std::unique_ptr<Running> running) : running_(std::move(running)) {}
Trial::Trial(Trial&&) noexcept = default;
Trial& Trial::operator=(Trial&&) noexcept = default;
Trial::~Trial() = default;

TrialRead Trial::wait(Step step) {
  if (running_ && !running_->reaped) {
    TrialRead result = running_->wait_for(step);
    if (!running_->reaped) {
      return result;
    }
    ended_ = std::move(result);
  }
  return ended_;
}

namespace {

// Starts the checking program with `args`, standard input from `input` (or /dev/null), its memory
// by the `bytes` it reads and at most `limit` to run.
Trial start(const std::vector<std::string>& args, int input, std::uint64_t bytes, std::chrono::seconds limit,
            const std::stop_token& stop) {
  const std::filesystem::path program = trial_reader();
  if (program.empty()) {
    return Trial({TrialRead::Result::unavailable, "trial reads are off"});
  }
  if (access(program.c_str(), X_OK) != 0) {
    return Trial({TrialRead::Result::unavailable, "no checking program " + program.string()});
  }
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);

  auto running = std::make_unique<Trial::Running>();
  const std::uint64_t ceiling = memory_ceiling();
  running->memory = budget_for(bytes, ceiling);
  running->limit = limit;
  running->stop = stop;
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
  // A fresh process faults in every page the reader allocates, 4 KiB at a time, which costs the
  // trial more than the parse itself on large models: its allocator asks for transparent huge pages
  // and for its heap in larger steps. Tunables the caller set are left as they are.
  if (std::none_of(variables.begin(), variables.end(),
                   [](const std::string& v) { return v.starts_with("GLIBC_TUNABLES="); })) {
    variables.emplace_back(trial::allocator_tunables);
  }
  variables.push_back(prefix + std::to_string(running->memory));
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
    return Trial({TrialRead::Result::unavailable, std::string("cannot open /dev/null: ") + std::strerror(errno)});
  }
  // What the program says comes back in a file of its own, read once it has ended.
  running->said = Fd(memfd_create("kelvo-model-check-out", MFD_CLOEXEC));
  if (running->said.fd < 0) {
    return Trial({TrialRead::Result::unavailable, std::string("memfd_create: ") + std::strerror(errno)});
  }
  int steps[2] = {-1, -1};
  if (pipe2(steps, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Trial({TrialRead::Result::unavailable, std::string("pipe2: ") + std::strerror(errno)});
  }
  running->passed = Fd(steps[0]);
  const Fd steps_out{steps[1]};
  // The program's end of the pipe must block: a step said is a step the program has passed.
  fcntl(steps_out.fd, F_SETFL, 0);

  // The address-space limit must hold from the program's first instruction, so it is set between
  // fork and exec, where only async-signal-safe calls are made.
  const pid_t child = fork();
  if (child < 0) {
    return Trial({TrialRead::Result::unavailable, "cannot start " + program.string() + ": " + std::strerror(errno)});
  }
  if (child == 0) {
    if (dup2(input >= 0 ? input : null_in.fd, STDIN_FILENO) < 0 || dup2(null_out.fd, STDOUT_FILENO) < 0 ||
        dup2(null_out.fd, STDERR_FILENO) < 0) {
      _exit(127);
    }
    // Either descriptor may sit where the other must go: both move out of the way first (dup2 onto
    // another number clears the close-on-exec flag).
    const int said = fcntl(running->said.fd, F_DUPFD_CLOEXEC, 10);
    const int passed = fcntl(steps_out.fd, F_DUPFD_CLOEXEC, 10);
    if (said < 0 || passed < 0 || dup2(said, trial::said_fd) < 0 || dup2(passed, trial::passed_fd) < 0) {
      _exit(127);
    }
#ifndef KELVO_TRIAL_WATCHES_MEMORY
    const rlimit limit{running->memory, ceiling};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      _exit(127);
    }
#endif
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  running->child = child;
  running->deadline = std::chrono::steady_clock::now() + limit;
  running->process = Fd(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
  return Trial(std::move(running));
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

Trial start_read_file(const std::string& path, unsigned flags, std::chrono::seconds limit, std::stop_token stop) {
  std::error_code ec;
  const std::uint64_t bytes = std::filesystem::file_size(path, ec);
  return start({std::to_string(flags), "--file", path}, -1, ec ? 0 : bytes, limit, stop);
}

Trial start_read_memory(std::span<const unsigned char> data, const std::string& hint, unsigned flags,
                        std::chrono::seconds limit, std::stop_token stop) {
  // The bytes go to the program as a file of its own, so a program that stops
  // reading early cannot stall or signal this one.
  Fd bytes{memfd_create("kelvo-model", MFD_CLOEXEC)};
  if (bytes.fd < 0) {
    return Trial({TrialRead::Result::unavailable, std::string("memfd_create: ") + std::strerror(errno)});
  }
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = write(bytes.fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return Trial(
          {TrialRead::Result::unavailable, std::string("cannot hand the bytes over: ") + std::strerror(errno)});
    }
    written += static_cast<std::size_t>(n);
  }
  lseek(bytes.fd, 0, SEEK_SET);
  return start({std::to_string(flags), "--memory", hint}, bytes.fd, data.size(), limit, stop);
}

TrialRead try_read_file(const std::string& path, unsigned flags, std::chrono::seconds limit, std::stop_token stop) {
  return start_read_file(path, flags, limit, std::move(stop)).wait(Trial::Step::read);
}

TrialRead try_read_memory(std::span<const unsigned char> data, const std::string& hint, unsigned flags,
                          std::chrono::seconds limit, std::stop_token stop) {
  return start_read_memory(data, hint, flags, limit, std::move(stop)).wait(Trial::Step::read);
}

} // namespace ostrel::modelIO
