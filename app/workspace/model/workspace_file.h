#pragma once
// The workspace file ".wbrm": a compact JSON object naming the scene folder
// ("workspace") and the user-interface folder ("tool_ui"), each relative to
// the file's own folder, which holds both.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::kelvo {

inline constexpr const char* workspace_file_extension = ".wbrm";

// What the writer always writes: {"tool_ui":"tool_ui","workspace":"workspace"}, no line end.
std::string workspace_file_text();

// The folder's last component (trailing separators ignored) without its extension, plus ".wbrm".
std::string workspace_file_name(const std::filesystem::path& folder);

struct WorkspaceFileMembers {
  std::optional<std::filesystem::path> workspace;
  std::optional<std::filesystem::path> tool_ui;
};

// The members of `text`, joined to `base`. A root that is no object, or a
// missing member, gives nothing for it. Throws the JSON library's parse error
// for text that is not JSON, std::invalid_argument for JSON nested deeper than utils::json_max_depth, its type
// error 302 for a member that is no
// string, and std::runtime_error for a member that is absolute or climbs out
// with "..": a foreign file must not point the editor at other folders.
WorkspaceFileMembers parse_workspace_file(std::string_view text, const std::filesystem::path& base);

} // namespace ostrel::kelvo
