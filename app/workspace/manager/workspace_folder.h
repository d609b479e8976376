#pragma once
// The files of a workspace folder and the swap that makes a save atomic.
//
// A save writes the whole new folder as "<folder>.kelvo-new" beside the old
// one and syncs it. Then the old folder is renamed "<folder>.kelvo-old", the
// new one takes its name, and the old one is removed. The rule for a process
// ended part-way: while "<folder>" exists it is the workspace (leftover
// siblings are stale and the next save removes them). When it is missing but
// "<folder>.kelvo-old" exists, the process stopped between the two renames;
// the old folder is only moved aside once the new one is complete, so a
// "<folder>.kelvo-new" present then is the complete new workspace and takes
// the name, otherwise the old folder is put back.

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

// Finishes a swap that a process left between its two renames (see above);
// nothing otherwise.
void recover_interrupted_save(const std::filesystem::path& folder);
// Removes a save's leftover folder, read-only folders in it too. One that
// still cannot be removed (a folder of another user's in it) is renamed to
// the first free "<path>-<n>", which no save looks at, so that it stops no
// later save: the answer then says so, and is empty otherwise. Throws
// std::runtime_error when it can be neither removed nor renamed.
std::string discard_leftover(const std::filesystem::path& path);
// Discards the siblings a finished or failed save left behind; what was set
// aside, as discard_leftover says it (one line each).
std::string remove_save_leftovers(const std::filesystem::path& folder);
// Entries of `folder` that a save does not write are carried into `staging`,
// so that the swap keeps them: files as hard links (copied where the file
// system has none), symbolic links as links with the same target (never
// followed), folders made afresh the same way and given their permissions.
void carry_over_entries(const std::filesystem::path& folder, const std::filesystem::path& staging);
// Flushes every file and folder under `root`, and `root` itself, to the disk.
void sync_tree(const std::filesystem::path& root);
// Flushes the folder's own entry list (a rename inside it) to the disk.
void sync_folder(const std::filesystem::path& folder);

} // namespace ostrel::kelvo
