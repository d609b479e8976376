/*
 * Writes the text and name of a workspace file, and reads such a file back into folder paths.
 * Reading parses the text, then passes each member that is present through one check, which joins
 * it to the base folder or throws. Nothing here creates or opens the folders.
 */
#include "app/workspace/model/workspace_file.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"

namespace ostrel::kelvo {

namespace {

std::filesystem::path member_folder(const nlohmann::json& root, const char* key, const std::filesystem::path& base) {
  const std::string value = root.at(key).get<std::string>();
  const std::filesystem::path relative(value);
  bool climbs = false;
  for (const auto& part : relative) {
    climbs = climbs || part == "..";
  }
  // Two stages: the text is judged first, and the disk is consulted only for a path that already
  // looks relative.
  if (!climbs && !relative.has_root_name() && !relative.has_root_directory()) {
    // A link inside the folder may still lead out of it.
    const auto inside = std::filesystem::weakly_canonical(base / relative);
    const auto folder = std::filesystem::weakly_canonical(base);
    const auto [end, ignored] = std::mismatch(folder.begin(), folder.end(), inside.begin(), inside.end());
    // Inside means every component of the base was matched. A trailing separator leaves an empty
    // last component, which does not count as a mismatch.
    climbs = end != folder.end() && !end->empty();
  }
  if (relative.has_root_name() || relative.has_root_directory() || climbs) {
    throw std::runtime_error(
        fmt::format("Workspace file member \"{}\" is not a folder inside the file's folder: \"{}\"", key, value));
  }
  return base / relative;
}

} // namespace

std::string workspace_file_text() { return nlohmann::json{{"tool_ui", "tool_ui"}, {"workspace", "workspace"}}.dump(); }

std::string workspace_file_name(const std::filesystem::path& folder) {
  std::filesystem::path named = folder;
  // These names have no useful stem: "." in /work/demo becomes "/work/demo/", which the loop below
  // reduces to "/work/demo".
  if (named.filename() == "." || named.filename() == "..") {
    named = std::filesystem::absolute(named).lexically_normal();
  }
  // "scenes/demo.v2/" loses its separator and gives "demo.wbrm". A bare root has no relative path,
  // which ends the loop.
  while (!named.empty() && !named.has_filename() && named.has_relative_path()) {
    named = named.parent_path();
  }
  return named.stem().string() + workspace_file_extension;
}

WorkspaceFileMembers parse_workspace_file(std::string_view text, const std::filesystem::path& base) {
  // Comments are not allowed; deep nesting is refused as it is read.
  const nlohmann::json root = nlohmann::json::parse(text, utils::json_depth_limit(utils::json_max_depth), true, false);
  WorkspaceFileMembers members;
  if (!root.is_object()) {
    return members;
  }
  if (root.contains("workspace")) {
    members.workspace = member_folder(root, "workspace", base);
  }
  if (root.contains("tool_ui")) {
    members.tool_ui = member_folder(root, "tool_ui", base);
  }
  return members;
}

} // namespace ostrel::kelvo
