#pragma once
// The workspace's JSON tables read as they stream in. A table is an object
// whose one list holds the entries; each entry is built alone, handed over
// and dropped, so a table costs what its entries become in the program, not a
// document tree of the whole file (which takes some eighteen times the text).

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel::kelvo {

// The most values (numbers, strings, lists, objects...) one entry of a table
// may hold: far more than any component, task or material needs, and few
// enough that the one entry built at a time stays small.
inline constexpr std::size_t max_table_entry_values = std::size_t{1} << 20;

// The file opened for a streamed read. A file larger than
// max_json_table_bytes is refused unread, a folder is refused; throws
// std::runtime_error naming the path.
std::ifstream open_json_table(const std::filesystem::path& path);

// Calls `entry` with each element of the list under `list` in the file's
// first JSON value, in order, and its position; the text after that value is
// not read. The document may be null, and an object without the list, which
// hold no entries; the values under its other keys are skipped unbuilt. A
// missing file holds no entries (logged as "Path doesn't exist {}"). Throws
// the JSON library's parse error for bad text, std::invalid_argument for a
// document of another shape, an entry of more than max_table_entry_values
// values or nesting deeper than utils::json_max_depth; and whatever `entry`
// throws. Every failure's text ends ", in {path}".
using TableEntry = std::function<void(nlohmann::json& entry, std::size_t index)>;
void read_json_table(const std::filesystem::path& path, std::string_view list, const TableEntry& entry);

// The syntax of the file's first JSON value checked with the nesting limit,
// nothing built; nothing for a missing file. Throws as read_json_table does.
void check_json_file(const std::filesystem::path& path);

// A number of a table changed to one its reader takes: where (a JSON
// pointer), what it was and what it became.
using NumberNote = std::function<void(const std::string& pointer, double number, double now)>;

// A copy of `value` in which every number a float cannot hold is the
// nearest float (0 for one that is not a number), each told to `note`;
// nothing when there is none. Components and tasks hold floats: a larger
// number would read as infinite, and JSON text has no infinite numbers (it
// would hold null in their place, which no reader takes). A table is held so
// when it is read and when it is written.
std::optional<nlohmann::json> held_in_float_range(const nlohmann::json& value, const NumberNote& note);

// Runs `read`; a failure's text gets ", in {file}" unless it names the file already.
void in_file(const std::filesystem::path& file, const std::function<void()>& read);

} // namespace ostrel::kelvo
