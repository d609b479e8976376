#include "app/startup/start_config.h"

#include "app/config/app_paths.h"
#include "platform/sys/known_folders.h"

namespace ostrel::kelvo {

namespace {

// Relative paths the program opens later (resources, plug-ins, fonts) are found beside it. Said nowhere: the log is
// not set up yet, and the terminal is not the place.
void enter_program_folder() { std::filesystem::current_path(platform::sys::module_file_name().parent_path()); }

bool enclosed_in(const std::string& token, char quote) {
  return token.size() >= 2 && token.front() == quote && token.back() == quote;
}

} // namespace

StartConfig::StartConfig(int argc, const char* const* argv) {
  enter_program_folder();
  // The shell has already split and unquoted the arguments; a path with blanks arrives whole.
  if (argc > 1 && argv[1] != nullptr) {
    workspace_path = std::filesystem::path(argv[1]);
  }
}

StartConfig::StartConfig(const char* command_line) {
  enter_program_folder();
  const std::vector<std::string> tokens = split_command_line(command_line);
  if (!tokens.empty()) {
    workspace_path = std::filesystem::path(tokens.front());
  }
}

std::vector<std::string> StartConfig::split_command_line(const char* line) {
  std::vector<std::string> tokens;
  if (line == nullptr || *line == '\0') {
    return tokens;
  }
  std::string token;
  bool quoted = false;
  for (const char* c = line; *c != '\0'; ++c) {
    if (*c == '"') {
      quoted = !quoted;
    }
    if (*c == ' ' && !quoted) {
      tokens.push_back(std::move(token));
      token.clear();
    } else {
      token.push_back(*c);
    }
  }
  // The piece after the last blank is dropped when it is empty.
  if (!token.empty()) {
    tokens.push_back(std::move(token));
  }
  for (std::string& t : tokens) {
    if (enclosed_in(t, '"') || enclosed_in(t, '\'')) {
      t = t.substr(1, t.size() - 2);
    }
  }
  return tokens;
}

} // namespace ostrel::kelvo
