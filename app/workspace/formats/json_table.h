#pragma once
// The workspace's JSON tables read as they stream in. A table is an object
// whose one list holds the entries; each entry is built alone, handed over
// and dropped, so a table costs what its entries become in the program, not a
// document tree of the whole file (which takes some eighteen times the text).

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel::kelvo {

// The most values (numbers, strings, lists, objects...) one entry of a table
// may hold: far more than any component, task or material needs, and few
// enough that the one entry built at a time stays small.
inline constexpr std::size_t max_table_entry_values = std::size_t{1} << 20;

// The characters of a stream, each number too large for a double (1e99999) given as the largest double of its
// sign. The parser refuses a number it reads as infinite; the tables take it as the nearest float, as they take
// 1e300. Strings pass unchanged.
class HeldNumbers {
public:
  explicit HeldNumbers(std::istream& in) : in_(*in.rdbuf()) {}

  int get() {
    if (at_ < number_.size()) {
      return static_cast<unsigned char>(number_[at_++]);
    }
    const int c = in_.sbumpc();
    if (c == eof) {
      return eof;
    }
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      return c;
    }
    if (c == '"') {
      in_string_ = true;
      return c;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      return c;
    }
    read_number(static_cast<char>(c));
    return static_cast<unsigned char>(number_[at_++]);
  }

  static constexpr int eof = std::char_traits<char>::eof();

private:
  void read_number(char first) {
    number_.assign(1, first);
    at_ = 0;
    bool exponent = false;
    for (int c = in_.sgetc(); c != eof && std::strchr("0123456789.eE+-", c) != nullptr; c = in_.snextc()) {
      number_.push_back(static_cast<char>(c));
      exponent = exponent || c == 'e' || c == 'E';
    }
    // Only an exponent or some 309 digits reach past a double.
    if (!exponent && number_.size() < 309) {
      return;
    }
    const double value = std::strtod(number_.c_str(), nullptr);
    if (std::isinf(value)) {
      number_ = value < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308";
    }
  }

  std::streambuf& in_;
  std::string number_;
  std::size_t at_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// HeldNumbers as the parser's input iterator; the end is the one that has reached the end of the stream.
class HeldIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  HeldIterator() = default;
  explicit HeldIterator(HeldNumbers& source) : source_(&source), c_(source.get()) {}
  char operator*() const { return static_cast<char>(c_); }
  HeldIterator& operator++() {
    c_ = source_->get();
    return *this;
  }
  bool operator==(const HeldIterator& other) const {
    return (c_ == HeldNumbers::eof) == (other.c_ == HeldNumbers::eof);
  }

private:
  HeldNumbers* source_ = nullptr;
  int c_ = HeldNumbers::eof;
};

// The first JSON value of `in` given to `sax` event by event, numbers held as HeldNumbers holds them; the text
// after that value is not read.
template <class Sax> void sax_parse_held(std::istream& in, Sax& sax) {
  HeldNumbers source(in);
  nlohmann::json::sax_parse(HeldIterator(source), HeldIterator(), &sax, nlohmann::json::input_format_t::json, false);
}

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
