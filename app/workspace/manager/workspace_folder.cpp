#include "app/workspace/manager/workspace_folder.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/workspace/formats/json_table.h"
#include "base/json_read.h"
#include "base/logger.h"

namespace ostrel::kelvo {

namespace fs = std::filesystem;

namespace {

// Everything a save writes, and the older layout's tables it replaces: none of them is carried over.
constexpr std::array<std::string_view, 10> own_entries = {
    "master.json", "components.json", "action_tasks.json", "materials.json", "bin_data",
    "Textures",    "media_assets",    "textures.json",     "samplers.json",  "mesh_points.json"};

// The system's error number `cause`, when one is known, says why.
[[noreturn]] void cannot_write(const fs::path& path, int cause) {
  throw std::runtime_error(
      fmt::format("Cannot write {}{}", path.string(), cause != 0 ? std::string(": ") + std::strerror(cause) : ""));
}

fs::path sibling(const fs::path& folder, std::string_view suffix) {
  fs::path p = normal_folder(folder);
  p += suffix;
  return p;
}

bool is_own_entry(const std::string& name) {
  for (std::string_view own : own_entries) {
    if (name == own) {
      return true;
    }
  }
  // Temporary files of a write that never finished.
  return name.ends_with(".tmp") || name.find(".tmp-") != std::string::npos;
}

void sync_path(const fs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) {
    cannot_write(path, errno);
  }
  const int result = ::fsync(fd);
  const int cause = errno;
  ::close(fd);
  if (result != 0) {
    cannot_write(path, cause);
  }
}

// Folders of a save's own leftover that refuse to give up their entries (read-only ones) get their owner's
// rights back. Folders only: the files may be hard links that the workspace shares.
void make_folders_writable(const fs::path& path) {
  std::error_code ignored;
  if (!fs::is_directory(fs::symlink_status(path, ignored))) {
    return;
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (fs::directory_iterator it(path, ignored), end; !ignored && it != end; it.increment(ignored)) {
    make_folders_writable(it->path());
  }
}

std::error_code remove_tree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) {
    make_folders_writable(path);
    error.clear();
    fs::remove_all(path, error);
  }
  return error;
}

// Puts `from` into `to` as the swap needs it: a symbolic link as a link to the same target (never followed: it
// may lead out of the workspace, or up into it), a folder made afresh with its entries carried the same way and
// then given the old one's permissions, anything else as a hard link, or as a copy of a file where the file
// system has no links.
void carry_over(const fs::path& from, const fs::path& to) {
  const fs::file_status status = fs::symlink_status(from);
  if (fs::is_symlink(status)) {
    fs::copy_symlink(from, to);
    return;
  }
  if (fs::is_directory(status)) {
    fs::create_directory(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
      carry_over(entry.path(), to / entry.path().filename());
    }
    fs::permissions(to, status.permissions());
    return;
  }
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (error && fs::is_regular_file(status)) {
    fs::copy_file(from, to);
  } else if (error) {
    throw fs::filesystem_error("cannot link", from, to, error);
  }
}

} // namespace

// "a/b/" and "a/b" name the same folder; its siblings hang off the last name.
fs::path normal_folder(const fs::path& folder) {
  fs::path p = folder.lexically_normal();
  if (p.filename().empty() && p.has_parent_path() && p != p.root_path()) {
    p = p.parent_path();
  }
  return p;
}

nlohmann::json read_json_file(const fs::path& path) {
  if (!fs::exists(path)) {
    utils::get_logger()->info("Path doesn't exist {}", path.string());
    return nullptr;
  }
  try {
    return utils::read_json_file_bounded(path, max_json_table_bytes, "a workspace table", utils::JsonText::first_value);
  } catch (const std::exception& e) {
    const std::string_view what = e.what();
    if (what.find(path.string()) != std::string_view::npos) {
      throw std::runtime_error(std::string(what));
    }
    throw std::runtime_error(fmt::format("{}, in {}", what, path.string()));
  }
}

nlohmann::json parse_first_json_value(std::string_view text) {
  try {
    return utils::parse_json(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser stops at the first byte after a complete value; parse up to there.
    const std::string_view what = e.what();
    if (e.id != 101 || what.find("expected end of input") == std::string_view::npos || e.byte == 0 ||
        e.byte > text.size()) {
      throw;
    }
    return utils::parse_json(text.substr(0, e.byte - 1));
  }
}

void write_text_file(const fs::path& path, std::string_view text) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    // The file stream keeps no cause; the failed system call leaves it in errno.
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    int cause = out ? 0 : errno;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    cause = cause != 0 || out ? cause : errno;
    out.close();
    if (!out) {
      cause = cause != 0 ? cause : errno;
      std::error_code ignored;
      fs::remove(temporary, ignored);
      cannot_write(path, cause);
    }
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    const int cause = error.value();
    fs::remove(temporary, error);
    cannot_write(path, cause);
  }
}

void write_json_file(const fs::path& path, const nlohmann::json& value) {
  utils::get_logger()->info("Saving {}", path.string());
  std::size_t changed = 0;
  std::string first;
  const std::optional<nlohmann::json> finite =
      held_in_float_range(value, [&](const std::string& pointer, double number, double now) {
        if (changed++ == 0) {
          first = fmt::format("{} at \"{}\" is written as {}", number, pointer, now);
        }
      });
  if (finite) {
    utils::get_logger()->warn("{} numbers of {} are beyond a float and are written as the nearest one; the first: {}",
                              changed, path.string(), first);
  }
  bool replaced = false;
  const std::string text = utils::json_text(finite ? *finite : value, 4, replaced);
  if (replaced) {
    utils::get_logger()->warn("Names in {} that are not UTF-8 text are written with U+FFFD in place of their bad bytes",
                              path.string());
  }
  write_text_file(path, text + "\n");
}

void create_workspace_folder(const fs::path& path) {
  if (fs::exists(path)) {
    return;
  }
  if (!fs::create_directories(path)) {
    utils::get_logger()->warn("Unable to create directory mentioned. Not saving workspace.");
  }
}

fs::path staging_folder(const fs::path& folder) { return sibling(folder, ".kelvo-new"); }

fs::path previous_folder(const fs::path& folder) { return sibling(folder, ".kelvo-old"); }

void recover_interrupted_save(const fs::path& folder) {
  const fs::path target = normal_folder(folder);
  const fs::path previous = previous_folder(folder);
  if (fs::exists(target) || !fs::is_directory(previous)) {
    return;
  }
  const fs::path staging = staging_folder(folder);
  if (fs::is_directory(staging)) {
    utils::get_logger()->warn("Finishing the interrupted save of {}", target.string());
    fs::rename(staging, target);
    if (const std::string left = discard_leftover(previous); !left.empty()) {
      utils::get_logger()->warn(left);
    }
  } else {
    utils::get_logger()->warn("Restoring {} after an interrupted save", target.string());
    fs::rename(previous, target);
  }
  sync_folder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
}

std::string discard_leftover(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) {
    return {};
  }
  error = remove_tree(path);
  if (!error) {
    return {};
  }
  for (int n = 1; n < 1000; ++n) {
    fs::path aside = path;
    aside += "-" + std::to_string(n);
    std::error_code probe;
    if (fs::symlink_status(aside, probe).type() != fs::file_type::not_found) {
      continue;
    }
    std::error_code moved;
    fs::rename(path, aside, moved);
    if (moved) {
      break;
    }
    return fmt::format("{} could not be removed ({}); it is left as {}, for you to remove", path.string(),
                       error.message(), aside.string());
  }
  throw std::runtime_error(fmt::format("Cannot remove {}: {}", path.string(), error.message()));
}

std::string remove_save_leftovers(const fs::path& folder) {
  std::string left = discard_leftover(staging_folder(folder));
  const std::string previous = discard_leftover(previous_folder(folder));
  return left.empty() ? previous : previous.empty() ? left : left + "\n" + previous;
}

void carry_over_entries(const fs::path& folder, const fs::path& staging) {
  if (!fs::is_directory(folder)) {
    return;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!is_own_entry(name)) {
      // Links cost nothing and the old folder is removed after the swap.
      carry_over(entry.path(), staging / name);
    }
  }
}

void sync_tree(const fs::path& root) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // A link is an entry of its folder, synced with it; what it points at is not the workspace's.
    if (entry.is_symlink()) {
      continue;
    }
    if (entry.is_directory()) {
      sync_path(entry.path(), true);
    } else if (entry.is_regular_file()) {
      sync_path(entry.path(), false);
    }
  }
  sync_path(root, true);
}

void sync_folder(const fs::path& folder) { sync_path(folder, true); }

} // namespace ostrel::kelvo
