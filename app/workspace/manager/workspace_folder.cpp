#include "app/workspace/manager/workspace_folder.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/workspace/formats/json_table.h"
#include "base/json_read.h"
#include "base/logger.h"

namespace ostrel::kelvo {

namespace fs = std::filesystem;

namespace {

// What a save writes, folders first: a folder that cannot be moved then fails the install before anything moved.
constexpr std::array<std::string_view, 7> written_entries = {
    "Textures", "media_assets", "bin_data", "master.json", "components.json", "action_tasks.json", "materials.json"};
// The older layout's tables, which a save replaces by "bin_data".
constexpr std::array<std::string_view, 3> replaced_entries = {"textures.json", "samplers.json", "mesh_points.json"};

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

bool present(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// One rename of an install, undone in reverse when a later one fails.
struct Move {
  fs::path from, to;
};

// The save's own folders in the workspace are moved out of it, which needs their write permission (the entry
// ".." changes); a read-only one gets its owner's back, as it is about to be discarded.
void make_movable(const fs::path& entry) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(entry, error);
  if (error || !fs::is_directory(status) || (status.permissions() & fs::perms::owner_write) != fs::perms::none) {
    return;
  }
  fs::permissions(entry, fs::perms::owner_write, fs::perm_options::add, error);
  if (error) {
    cannot_write(entry, error.value());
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

fs::path ready_folder(const fs::path& folder) { return sibling(folder, ".kelvo-ready"); }

void recover_interrupted_save(const fs::path& folder) {
  const fs::path target = normal_folder(folder);
  if (fs::is_directory(fs::symlink_status(ready_folder(target)))) {
    utils::get_logger()->warn("Finishing the interrupted save of {}", target.string());
    if (const std::string left = install_saved_entries(target); !left.empty()) {
      utils::get_logger()->warn(left);
    }
    return;
  }
  // A save that replaced the whole folder (as saves once did) and stopped between its two renames.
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

void prepare_install(const fs::path& folder) {
  for (const auto& names :
       {std::span<const std::string_view>(written_entries), std::span<const std::string_view>(replaced_entries)}) {
    for (std::string_view name : names) {
      make_movable(folder / name);
    }
  }
}

std::string install_saved_entries(const fs::path& folder) {
  const fs::path target = normal_folder(folder);
  const fs::path ready = ready_folder(target);
  const fs::path previous = previous_folder(target);
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::vector<Move> moves;
  const auto move = [&moves](const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
      cannot_write(from, error.value());
    }
    moves.push_back({from, to});
  };
  try {
    // An install that a process left part-way has its old entries here already.
    if (!fs::is_directory(fs::symlink_status(previous))) {
      if (const std::string left = discard_leftover(previous); !left.empty()) {
        throw std::runtime_error(left);
      }
      fs::create_directory(previous);
    }
    for (std::string_view name : written_entries) {
      if (!present(ready / name)) {
        continue; // in place already
      }
      if (present(target / name)) {
        if (present(previous / name)) {
          fs::remove_all(previous / name);
        }
        move(target / name, previous / name);
      }
      move(ready / name, target / name);
    }
    for (std::string_view name : replaced_entries) {
      if (present(target / name) && !present(previous / name)) {
        move(target / name, previous / name);
      }
    }
    sync_folder(target);
  } catch (...) {
    // A failure (not the end of the process) puts every entry back where it was, so the old show stays whole.
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
      std::error_code ignored;
      fs::rename(it->to, it->from, ignored);
    }
    throw;
  }
  // The new show is in place: what fails from here on is only left over.
  try {
    fs::remove_all(ready);
    sync_folder(parent);
    return discard_leftover(previous);
  } catch (const std::exception& e) {
    return e.what();
  }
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
