// The workspace file ".wbrm" reader: whatever the bytes, it returns members
// inside the file's folder or throws; it never creates anything.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string_view>

#include "app/workspace/model/workspace_file.h"

namespace {

const std::filesystem::path& base() {
  static const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelvo_wbrm_fuzz";
  return folder;
}

void check_inside(const std::optional<std::filesystem::path>& member) {
  if (!member) {
    return;
  }
  const auto relative = member->lexically_relative(base());
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
    __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto members = ostrel::kelvo::parse_workspace_file(text, base());
    check_inside(members.workspace);
    check_inside(members.tool_ui);
  } catch (const std::exception&) {
  }
  return 0;
}
