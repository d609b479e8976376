#pragma once
// A folder of files as one fuzz input: each file is a line "== <name>" followed
// by its bytes and a line feed. A name ending in "/" is a folder. Names are
// relative, plain and never climb, so an input writes only inside the folder
// it is unpacked into.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz_support {

struct BundleFile {
  std::string name;
  std::string bytes;
};

inline bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > 80 || name.front() == '/') {
    return false;
  }
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == '/' || c == ' ';
    if (!ok) {
      return false;
    }
  }
  for (const auto& part : std::filesystem::path(name)) {
    if (part == "..") {
      return false;
    }
  }
  return true;
}

// The files of `data` in order; a header whose name is not plain is skipped with its bytes.
inline std::vector<BundleFile> unpack_bundle(std::string_view data) {
  std::vector<BundleFile> files;
  constexpr std::string_view header = "== ";
  std::size_t at = data.starts_with(header) ? 0 : data.find("\n== ");
  if (at != 0 && at != std::string_view::npos) {
    ++at;
  }
  while (at != std::string_view::npos && at < data.size()) {
    const std::size_t name_end = data.find('\n', at);
    if (name_end == std::string_view::npos) {
      break;
    }
    const std::string_view name = data.substr(at + header.size(), name_end - at - header.size());
    const std::size_t next = data.find("\n== ", name_end);
    const std::size_t end = next == std::string_view::npos ? data.size() : next;
    std::string_view bytes = end > name_end ? data.substr(name_end + 1, end - name_end - 1) : std::string_view();
    if (next == std::string_view::npos && bytes.ends_with('\n')) {
      bytes.remove_suffix(1);
    }
    if (plain_name(name)) {
      files.push_back({std::string(name), std::string(bytes)});
    }
    at = next == std::string_view::npos ? next : next + 1;
  }
  return files;
}

// Writes the files under `root` (made afresh); later files of the same name win.
inline void write_bundle(const std::filesystem::path& root, const std::vector<BundleFile>& files) {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::filesystem::create_directories(root, ignored);
  for (const BundleFile& file : files) {
    const std::filesystem::path path = root / file.name;
    std::error_code error;
    if (file.name.ends_with('/')) {
      std::filesystem::create_directories(path, error);
      continue;
    }
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file.bytes;
  }
}

// The files under `root`, as unpack_bundle reads them back.
inline std::string pack_folder(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory()) {
      found.emplace_back(name + "/", "");
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      found.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
  }
  std::sort(found.begin(), found.end());
  std::string text;
  for (const auto& [name, bytes] : found) {
    text += "== " + name + "\n" + bytes + "\n";
  }
  return text;
}

} // namespace fuzz_support
