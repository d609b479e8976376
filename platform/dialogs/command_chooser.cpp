/*
 * Runs a desktop chooser program as a child process and turns its exit code and standard output
 * into a ChooserAnswer. `run` looks the program up, builds its arguments, spawns it with a pipe as
 * standard output, then polls that pipe beside the cancel signal until the output ends. Only then
 * is the child reaped and its exit status judged. `arguments` and `find_program` start nothing and
 * keep no state between calls.
 */
#include "platform/dialogs/command_chooser.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::platform::dialogs {
namespace {

// The selected type first: neither program can preselect another entry.
std::vector<const FileTypeSpec*> selected_first(const ChooserRequest& request) {
  std::vector<const FileTypeSpec*> out;
  // With types A, B, C and index 1 the order is B, A, C. An index past the end moves nothing, and
  // the loop below then adds each type in its own order.
  if (request.selected_type < request.types.size())
    out.push_back(&request.types[request.selected_type]);
  for (std::size_t i = 0; i < request.types.size(); ++i)
    if (i != request.selected_type)
      out.push_back(&request.types[i]);
  return out;
}

std::string joined(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty())
      out += sep;
    out += p;
  }
  return out;
}

// The trailing slash makes the programs take the text as a folder to open in, not as a file name
// to preselect; an empty path becomes "/".
std::string folder_with_slash(const std::filesystem::path& folder) {
  auto text = folder.string();
  if (text.empty() || text.back() != '/')
    text += '/';
  return text;
}

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Setting -1 keeps the destructor from closing the same number again, which by then could belong
  // to another file.
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

struct SpawnFileActions {
  posix_spawn_file_actions_t actions;
  SpawnFileActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions); }
};

} // namespace

CommandChooser::CommandChooser(ChooserProgram program, std::optional<std::string> search_path)
    : program_(program), search_path_(std::move(search_path)) {}

std::string_view CommandChooser::name() const { return program_ == ChooserProgram::zenity ? "zenity" : "kdialog"; }

std::vector<std::string> CommandChooser::arguments(ChooserProgram program, const ChooserRequest& request) {
  const bool folder = request.kind == ChooserKind::pick_folder;
  std::vector<std::string> args;
  if (program == ChooserProgram::zenity) {
    args.push_back("--file-selection");
    if (folder)
      args.push_back("--directory");
    args.push_back("--title=" + request.title);
    if (request.start_folder)
      args.push_back("--filename=" + folder_with_slash(*request.start_folder));
    if (!folder)
      for (const auto* type : selected_first(request))
        args.push_back("--file-filter=" + type->name + " | " + joined(type->patterns, ' '));
    return args;
  }
  args.push_back("--title");
  args.push_back(request.title);
  args.push_back(folder ? "--getexistingdirectory" : "--getopenfilename");
  // kdialog takes the start folder before the filter, so one is always given.
  if (request.start_folder) {
    args.push_back(folder_with_slash(*request.start_folder));
  } else {
    const char* home = std::getenv("HOME");
    args.push_back(home ? folder_with_slash(home) : "/");
  }
  if (!folder) {
    // One line for each type, patterns before the name, as in "*.htm *.html|Web"; zenity above
    // takes the name first.
    std::vector<std::string> lines;
    for (const auto* type : selected_first(request))
      lines.push_back(joined(type->patterns, ' ') + "|" + type->name);
    args.push_back(joined(lines, '\n'));
  }
  return args;
}

std::optional<std::filesystem::path> CommandChooser::find_program(std::string_view name, std::string_view search_path) {
  while (true) {
    const auto end = search_path.find(':');
    const auto dir = search_path.substr(0, end);
    // An empty entry, as in "/usr/bin::/bin", is skipped and not read as the current directory.
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      std::error_code ec;
      // The regular-file test is needed beside X_OK, because a searchable directory passes X_OK
      // too.
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string_view::npos)
      return std::nullopt;
    search_path.remove_prefix(end + 1);
  }
}

ChooserAnswer CommandChooser::run(const ChooserRequest& request, const CancelSignal& cancel) {
  std::string search;
  if (search_path_) {
    search = *search_path_;
  } else if (const char* path = std::getenv("PATH")) {
    search = path;
  }
  const auto program = find_program(name(), search);
  if (!program)
    return {ChooserStatus::unavailable, {}, std::string(name()) + " is not installed"};

  std::vector<std::string> args = arguments(program_, request);
  args.insert(args.begin(), program->string());
  // These pointers lead into the strings of `args`, so `args` must not change or go away before
  // the spawn.
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::array<int, 2> pipe_fds{};
  if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0)
    return {ChooserStatus::failed, {}, std::strerror(errno)};
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);

  SpawnFileActions fa;
  posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy on descriptor 1 loses close-on-exec, so the child keeps it while both original pipe
  // ends close at exec.
  posix_spawn_file_actions_adddup2(&fa.actions, write_end.get(), 1);
  posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns its error number and need not set errno, hence strerror(rc).
  const int rc = ::posix_spawn(&pid, program->c_str(), &fa.actions, nullptr, argv.data(), environ);
  if (rc != 0)
    return {ChooserStatus::failed, {}, std::string(name()) + ": " + std::strerror(rc)};
  // The parent's copy must go before reading: while it is open the pipe never reports its end, and
  // the loop below would not finish.
  write_end.reset();

  std::string out;
  bool cancelled = false;
  while (true) {
    std::array<pollfd, 2> fds{pollfd{read_end.get(), POLLIN, 0}, pollfd{cancel.fd(), POLLIN, 0}};
    // After a cancel only the pipe is polled. The raised signal stays readable and would make each
    // poll return at once.
    if (::poll(fds.data(), cancelled ? 1 : 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    // The loop goes on after SIGTERM until the pipe closes, so the child is reaped below and
    // leaves no zombie.
    if (!cancelled && (fds[1].revents & POLLIN)) {
      cancelled = true;
      ::kill(pid, SIGTERM);
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::array<char, 4096> buf{};
      const auto n = ::read(read_end.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      out.append(buf.data(), static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the status, since a child ended by our SIGTERM would otherwise count as failed.
  if (cancelled)
    return {ChooserStatus::cancelled, {}, "cancelled"};
  if (!WIFEXITED(status))
    return {ChooserStatus::failed, {}, std::string(name()) + " ended by a signal"};
  const int code = WEXITSTATUS(status);
  // Both programs answer 1 when the user cancels.
  if (code == 1)
    return {ChooserStatus::cancelled, {}, "cancelled"};
  if (code != 0)
    return {ChooserStatus::failed, {}, std::string(name()) + " exited with " + std::to_string(code)};
  // Just one newline is dropped, the one the program prints after its answer; a file name that
  // itself ends in a newline keeps its own.
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  if (out.empty())
    return {ChooserStatus::cancelled, {}, "empty answer"};
  return {ChooserStatus::chosen, std::move(out), {}};
}

} // namespace ostrel::platform::dialogs
