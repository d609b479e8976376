#pragma once
// What the program starts with: its own folder as the current directory and the workspace named
// on the command line.
//
// Thread rules: main thread, before any other thread exists (it changes the current directory).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::kelvo {

struct StartConfig {
  // Makes the program's folder current and takes argv[1], as it stands, as the workspace path.
  // Further arguments are ignored. A failure to change folder throws the filesystem error of
  // "current_path(const path&)".
  StartConfig(int argc, const char* const* argv);

  // Makes the program's folder current and takes the first token of a one-string command line.
  explicit StartConfig(const char* command_line);

  // Cuts `line` at blanks, except inside double quotes; then strips one pair of enclosing double
  // (else single) quotes from each token. A leading blank gives an empty first token, two blanks
  // an empty token between them; a trailing blank adds nothing; an empty line gives no token.
  static std::vector<std::string> split_command_line(const char* line);

  // Empty when the command line named none.
  std::optional<std::filesystem::path> workspace_path;
};

} // namespace ostrel::kelvo
