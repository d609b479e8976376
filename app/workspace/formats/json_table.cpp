/*
 * Streams JSON table files through the parser and hands their entries to a callback one at a time.
 * The parser's events drive TableReader, which tracks the nesting depth, builds one entry, passes
 * it on and drops it before the next. check_json_file sends the same stream through SyntaxCheck,
 * which builds nothing. Both run inside in_file, so a failure comes out with the file's path.
 * Separately, held_in_float_range walks a built value once to look for numbers beyond a float and,
 * if it finds one, walks a copy to replace them.
 */
#include "app/workspace/formats/json_table.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "app/workspace/manager/workspace_folder.h"
#include "base/file_checks.h"
#include "base/json_read.h"
#include "base/logger.h"

namespace ostrel::kelvo {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using Builder = nlohmann::detail::json_sax_dom_parser<json>;

[[noreturn]] void too_deep() {
  throw std::invalid_argument(fmt::format("JSON nested deeper than {} levels", utils::json_max_depth));
}

// The parser's events sorted into the document, its list, the entry being
// built and values passed over. Depth counts the open lists and objects.
class TableReader {
public:
  TableReader(std::string_view list, const TableEntry& entry) : list_(list), entry_(entry) {}

  // Of the two functions given to scalar at most one runs: the first feeds the entry being built,
  // the second makes a value where the reader must look at it.
  bool null() {
    return scalar([](Builder& b) { return b.null(); }, [] { return json(); });
  }
  bool boolean(bool v) {
    return scalar([v](Builder& b) { return b.boolean(v); }, [v] { return json(v); });
  }
  bool number_integer(json::number_integer_t v) {
    return scalar([v](Builder& b) { return b.number_integer(v); }, [v] { return json(v); });
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return scalar([v](Builder& b) { return b.number_unsigned(v); }, [v] { return json(v); });
  }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    return scalar([v, &text](Builder& b) { return b.number_float(v, text); }, [v] { return json(v); });
  }
  bool string(json::string_t& v) {
    return scalar([&v](Builder& b) { return b.string(v); }, [&v] { return json(v); });
  }
  bool binary(json::binary_t& v) {
    return scalar([&v](Builder& b) { return b.binary(v); }, [&v] { return json(v); });
  }
  bool start_object(std::size_t n) { return open(true, n); }
  bool start_array(std::size_t n) { return open(false, n); }
  bool end_object() { return close(true); }
  bool end_array() { return close(false); }
  bool key(json::string_t& k) {
    if (builder_) {
      return builder_->key(k);
    }
    // Keys matter only directly in the document's object. A second list is refused even if the
    // first was null, as list_seen_ stays set; the same name inside a skipped value or an entry is
    // no duplicate.
    if (!skipping_ && depth_ == 1) {
      list_next_ = k == list_;
      if (list_next_ && list_seen_) {
        throw std::invalid_argument(fmt::format("\"{}\" is given twice", list_));
      }
      list_seen_ = list_seen_ || list_next_;
    }
    return true;
  }
  // The error must be thrown: sax_parse_held ignores the parser's result, so returning false would
  // let bad text pass as a short table.
  template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) { throw e; }

private:
  // depth_ as an entry begins: 1 for the document's object plus 1 for the list.
  static constexpr int list_depth = 2;

  template <class Build, class Value> bool scalar(Build build, Value value) {
    if (builder_) {
      count();
      return build(*builder_);
    }
    if (skipping_) {
      return true;
    }
    if (depth_ == 0) {
      if (!value().is_null()) {
        not_a_table();
      }
    } else if (depth_ == 1 && list_next_) {
      list_next_ = false;
      if (!value().is_null()) {
        not_a_list();
      }
    } else if (depth_ == list_depth && in_list_) {
      json entry = value();
      entry_(entry, index_++);
    }
    return true;
  }

  bool open(bool object, std::size_t n) {
    if (depth_ >= utils::json_max_depth) {
      too_deep();
    }
    if (builder_) {
      count();
      ++depth_;
      return object ? builder_->start_object(n) : builder_->start_array(n);
    }
    if (!skipping_) {
      if (depth_ == 0 && !object) {
        not_a_table();
      }
      if (depth_ == 1 && list_next_) {
        list_next_ = false;
        if (object) {
          not_a_list();
        }
        in_list_ = true;
      } else if (depth_ == list_depth && in_list_) {
        // The builder writes into entry_value_ by reference. The count restarts and includes the
        // entry's own list or object, so an empty one counts as 1.
        entry_value_ = json();
        builder_ = std::make_unique<Builder>(entry_value_, true);
        values_ = 0;
        count();
        ++depth_;
        return object ? builder_->start_object(n) : builder_->start_array(n);
      } else if (depth_ != 0) {
        // A list or object under another key: events are ignored until close brings the depth back
        // to the one noted here.
        skipping_ = true;
        skip_depth_ = depth_;
      }
    }
    ++depth_;
    return true;
  }

  bool close(bool object) {
    // Lowered first, so that depth_ is again what it was when this bracket opened. With the list
    // [{"a": [1]}], closing the inner list gives 3 and closing the entry gives 2, which hands it
    // over.
    --depth_;
    if (builder_) {
      const bool ok = object ? builder_->end_object() : builder_->end_array();
      if (depth_ == list_depth) {
        // The builder refers to entry_value_, so it goes before the callback may change that
        // value.
        builder_.reset();
        entry_(entry_value_, index_++);
        entry_value_ = json();
      }
      return ok;
    }
    if (skipping_) {
      skipping_ = depth_ != skip_depth_;
    } else if (depth_ == 1) {
      in_list_ = false;
    }
    return true;
  }

  // Keys are not counted. Throwing while the entry is being built bounds its memory, which a test
  // after its end could not.
  void count() {
    if (++values_ > max_table_entry_values) {
      throw std::invalid_argument(fmt::format("Entry {} holds more than {} values", index_, max_table_entry_values));
    }
  }
  [[noreturn]] void not_a_table() const {
    throw std::invalid_argument(fmt::format("The document is not an object with a \"{}\" list", list_));
  }
  [[noreturn]] void not_a_list() const { throw std::invalid_argument(fmt::format("\"{}\" is not a list", list_)); }

  std::string_view list_;
  const TableEntry& entry_;
  int depth_ = 0;
  bool list_next_ = false;
  bool list_seen_ = false;
  bool in_list_ = false;
  bool skipping_ = false;
  int skip_depth_ = 0;
  std::unique_ptr<Builder> builder_;
  json entry_value_;
  std::size_t values_ = 0;
  std::size_t index_ = 0;
};

// Every event accepted; only the nesting is bounded.
struct SyntaxCheck {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return --depth >= 0; }
  bool end_array() { return --depth >= 0; }
  bool key(json::string_t&) { return true; }
  template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) { throw e; }
  bool open() {
    // Raised before the test, hence > here where TableReader, testing first, has >=: both take the
    // same number of levels.
    if (++depth > utils::json_max_depth) {
      too_deep();
    }
    return true;
  }
  int depth = 0;
};

bool missing(const fs::path& path) {
  std::error_code error;
  // A symbolic link to nothing does not count as missing: it goes on to open_json_table, instead
  // of reading as an empty table.
  if (!fs::exists(path, error) && !fs::is_symlink(path, error)) {
    utils::get_logger()->info("Path doesn't exist {}", path.string());
    return true;
  }
  return false;
}

// The first value of the file's text only: what follows it is not read.
template <class Sax> void parse_first_value(const fs::path& path, Sax& sax) {
  std::ifstream in = open_json_table(path);
  sax_parse_held(in, sax);
}

// Calls `visit` with every number of `value` that `pick` picks and its JSON pointer.
template <class Json, class Pick, class Visit>
void each_number(Json& value, std::string& pointer, const Pick& pick, const Visit& visit) {
  // Integers pass by unpicked: 64 bits reach about 1.8e19, well inside a float's range.
  if (value.is_number_float()) {
    if (pick(value.template get<double>())) {
      visit(value, pointer);
    }
    return;
  }
  if (!value.is_structured()) {
    return;
  }
  // One string serves the whole walk: each child appends its step, as "/a" becomes "/a/0", and is
  // cut off again, so the pointer is as given on return.
  const std::size_t length = pointer.size();
  if (value.is_array()) {
    std::size_t index = 0;
    for (auto& element : value) {
      pointer += '/' + std::to_string(index++);
      each_number(element, pointer, pick, visit);
      pointer.resize(length);
    }
    return;
  }
  for (auto& [key, element] : value.items()) {
    pointer += '/';
    // The pointer's escapes: "~" as "~0", "/" as "~1".
    for (const char c : key) {
      pointer += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
    }
    each_number(element, pointer, pick, visit);
    pointer.resize(length);
  }
}

constexpr double float_max = std::numeric_limits<float>::max();

// A copy of `value` with each number that `pick` picks replaced by `replace` of it and told to `note`; nothing
// when none is picked.
template <class Pick, class Replace>
std::optional<json> changed_copy(const json& value, const Pick& pick, const Replace& replace, const NumberNote& note) {
  bool any = false;
  std::string pointer;
  each_number(value, pointer, pick, [&any](const json&, const std::string&) { any = true; });
  if (!any) {
    return std::nullopt;
  }
  json copy = value;
  each_number(copy, pointer, pick, [&](json& number, const std::string& at) {
    const double was = number.get<double>();
    number = replace(was);
    note(at, was, number.get<double>());
  });
  return copy;
}

} // namespace

// The test is a negated <= so that NaN, for which the comparison is false, is picked too. 1e300
// becomes about 3.4028235e38, -1e300 the same with a minus, and NaN becomes 0.
std::optional<json> held_in_float_range(const json& value, const NumberNote& note) {
  return changed_copy(
      value, [](double v) { return !(std::abs(v) <= float_max); },
      [](double v) { return std::isnan(v) ? 0.0 : std::copysign(float_max, v); }, note);
}

// A std::exception thrown by read leaves as a std::runtime_error; its own type is lost, so callers
// cannot tell a parse error from a wrong shape by type.
void in_file(const fs::path& file, const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    const std::string_view what = e.what();
    if (what.find(file.string()) != std::string_view::npos) {
      throw std::runtime_error(std::string(what));
    }
    throw std::runtime_error(fmt::format("{}, in {}", what, file.string()));
  }
}

std::ifstream open_json_table(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    throw std::runtime_error(fmt::format("Cannot read {}: it is a folder", path.string()));
  }
  require_regular_file(path);
  if (fs::is_regular_file(path, error)) {
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size == 0) {
      throw std::runtime_error(fmt::format("{} is empty", path.string()));
    }
    if (!error && size > max_json_table_bytes) {
      throw std::runtime_error(fmt::format("{} is {} bytes, more than the {} bytes a workspace table may hold",
                                           path.string(), size, max_json_table_bytes));
    }
  }
  // Cleared so that an older failure's cause is not reported; it may still be 0 after a failed
  // open, and then no cause is given.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int cause = errno;
    throw std::runtime_error(
        fmt::format("Cannot read {}{}", path.string(), cause != 0 ? std::string(": ") + std::strerror(cause) : ""));
  }
  return in;
}

// Entries are handed over as they are read, so when a later part of the file fails the callback
// has already had the earlier ones; a caller that wants all or nothing must hold them back.
void read_json_table(const fs::path& path, std::string_view list, const TableEntry& entry) {
  if (missing(path)) {
    return;
  }
  in_file(path, [&] {
    TableReader reader(list, entry);
    parse_first_value(path, reader);
  });
}

// The shape is not checked: [1, 2] passes here and is refused by read_json_table.
void check_json_file(const fs::path& path) {
  if (missing(path)) {
    return;
  }
  in_file(path, [&] {
    SyntaxCheck check;
    parse_first_value(path, check);
  });
}

} // namespace ostrel::kelvo
