#pragma once
// The files of a workspace folder and the steps that make a save atomic.
//
// A save writes its own entries (the tables, "bin_data", "Textures",
// "media_assets") into "<folder>.kelvo-new" beside the folder and syncs them.
// A folder that does not exist yet is then that folder renamed. Otherwise the
// finished set is renamed "<folder>.kelvo-ready", the commit; then each old
// entry of those names (and the older layout's tables) moves into
// "<folder>.kelvo-old", each new one into the folder, and the old ones are
// removed. Nothing else in the folder is touched, so a save costs what it
// writes. The rule for a process ended part-way: a "<folder>.kelvo-new" is
// never complete and is discarded; a "<folder>.kelvo-ready" is, and the next
// load or save finishes its install first. A failure during the install (not
// the end of the process) moves every entry back.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel::kelvo {

// The first complete JSON value of the text; what follows it is ignored.
// A syntax error before its end raises the JSON library's parse error.
nlohmann::json parse_first_json_value(std::string_view text);
// The largest JSON table a workspace folder may hold.
inline constexpr std::uintmax_t max_json_table_bytes = 256u << 20;

// The file's first JSON value, parsed as it is read (text after it is not
// read); null, logged as "Path doesn't exist {}", when there is no such file.
// A larger file than max_json_table_bytes is refused unread. Every failure
// (a syntax error too) throws std::runtime_error with its text followed by
// ", in {path}".
nlohmann::json read_json_file(const std::filesystem::path& path);
// Logs "Saving {}", then writes the value with an indent of 4 and a line end
// under a temporary name renamed over the path. Throws std::runtime_error
// "Cannot write {path}" when anything fails; the old file then stays.
void write_json_file(const std::filesystem::path& path, const nlohmann::json& value);
// Writes `text` under a temporary name renamed over the path; the same failure as write_json_file.
void write_text_file(const std::filesystem::path& path, std::string_view text);
// Makes the folder with its missing parents; nothing when it exists.
void create_workspace_folder(const std::filesystem::path& path);

// The folder as one plain path ("a/b/" is "a/b").
std::filesystem::path normal_folder(const std::filesystem::path& folder);
// The sibling folders of a save in progress.
std::filesystem::path staging_folder(const std::filesystem::path& folder);
std::filesystem::path previous_folder(const std::filesystem::path& folder);

// The complete new entries of a save being installed (see above).
std::filesystem::path ready_folder(const std::filesystem::path& folder);

// Finishes an install that a process left part-way (see above), and a swap of
// the whole folder that an older save left between its two renames; nothing
// otherwise.
void recover_interrupted_save(const std::filesystem::path& folder);
// Gives the save's own read-only folders in `folder` their owner's write
// permission, which moving them out needs. Throws std::runtime_error
// "Cannot write {entry}: ..." when that is refused.
void prepare_install(const std::filesystem::path& folder);
// Moves the entries of the folder's ready set into it and its old entries of
// those names (and of the older layout) aside, then removes both sets; what
// was left beside the folder, as discard_leftover says it (or why the sets
// are still there). A failure to move or sync puts the moved entries back
// and throws std::runtime_error naming the entry; the ready set stays.
std::string install_saved_entries(const std::filesystem::path& folder);
// Removes a save's leftover folder, read-only folders in it too. One that
// still cannot be removed (a folder of another user's in it) is renamed to
// the first free "<path>-<n>", which no save looks at, so that it stops no
// later save: the answer then says so, and is empty otherwise. Throws
// std::runtime_error when it can be neither removed nor renamed.
std::string discard_leftover(const std::filesystem::path& path);
// Discards the siblings a finished or failed save left behind; what was set
// aside, as discard_leftover says it (one line each).
std::string remove_save_leftovers(const std::filesystem::path& folder);
// Flushes every file and folder under `root`, and `root` itself, to the disk.
void sync_tree(const std::filesystem::path& root);
// Flushes the folder's own entry list (a rename inside it) to the disk.
void sync_folder(const std::filesystem::path& folder);

} // namespace ostrel::kelvo
