#pragma once
// The creator interface: a stateless, named factory of one kind of media source or sink, which makes it from a
// saved description (`create`), by asking the user (`import`), and tells its own descriptions apart (`owns`).
// Creators hold no state, so any thread may call them; `import` blocks in the query and never runs on the
// user-interface thread.

#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "frames/media_interfaces.h"

namespace ostrel::kelvo {

struct OptionText {
  std::optional<std::string> value;
};
struct OptionUrl {
  std::optional<std::string> value;
};
// A path in the file system's own form (UTF-8 bytes here).
struct OptionFilePath {
  std::optional<std::filesystem::path> value;
};
using OptionValue = std::variant<OptionText, OptionUrl, OptionFilePath>;
using Properties = std::unordered_map<std::string, OptionValue>;

// One registered source: the live object and what `create` needs to make it again.
struct MSourceType {
  std::shared_ptr<media::IMediaSource> source;
  std::string name;
  std::string config;
  bool source_flag = false;
  Properties properties;
};

// One registered sink.
struct MSinkType {
  std::shared_ptr<media::IMediaSink> sink;
  std::string name;
  std::string config;
  Properties properties;
};

// Either a record (`ok`) or an error text; the record is constructed only on success.
template <typename Record> struct CreatorResult {
  union {
    Record value;
  };
  bool ok = false;
  std::string error;

  CreatorResult(Record record) : value(std::move(record)), ok(true) {}
  CreatorResult(std::string text) : ok(false), error(std::move(text)) {}
  CreatorResult(const char* text) : CreatorResult(std::string(text)) {}
  CreatorResult(CreatorResult&& other) noexcept : ok(other.ok), error(std::move(other.error)) {
    if (ok) {
      new (&value) Record(std::move(other.value));
    }
  }
  CreatorResult& operator=(CreatorResult&&) = delete;
  CreatorResult(const CreatorResult&) = delete;
  ~CreatorResult() {
    if (ok) {
      value.~Record();
    }
  }
};

namespace source_creator {

// How an import asks the user. Both choices block the calling thread until the user-interface thread has answered
// the pop-up, so they are called only from import threads.
class IQuery {
public:
  virtual ~IQuery() = default;
  // A free text; no creator asks for one.
  virtual std::optional<std::string> ask_text() { return std::nullopt; }
  // The chosen file path, or none when the user cancels.
  virtual std::optional<std::string> choose_file() = 0;
  // The chosen index into `items`, or none when the user cancels.
  virtual std::optional<std::size_t> choose_one(const std::vector<std::string>& items) = 0;
  // Ends a pending question; no creator calls it.
  virtual void close() {}
};

} // namespace source_creator

template <typename Media, typename Record> class ICreator {
public:
  using ResultWrap = CreatorResult<Record>;
  using media_type = Media;
  using record_type = Record;

  virtual ~ICreator() = default;
  // The display name; also the key under which the registry files what the creator made.
  virtual std::string get_name() const = 0;
  // Makes the source or sink again from a saved description.
  virtual ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) = 0;
  // Asks the user through `query` and makes a new one.
  virtual ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) = 0;
  // Whether `config` was written by this creator.
  virtual bool owns(std::string_view config) = 0;
};

using ISourceCreator = ICreator<media::IMediaSource, MSourceType>;
using ISinkCreator = ICreator<media::IMediaSink, MSinkType>;

// The standard library's texts of a keyed lookup and of a string-view cut past its end, which the creators' callers
// see for a missing property and for a too-short description.
[[noreturn]] void throw_missing_key();
// `text` from `pos` on; std::out_of_range "invalid string_view position" when pos > size.
std::string_view substr_from(std::string_view text, std::size_t pos);
// Whether `text` begins with `tag` (false for a shorter text).
bool has_tag(std::string_view text, std::string_view tag);
// The text of an OptionText property, none when absent or empty-valued; a property of another alternative throws
// std::bad_variant_access.
std::optional<std::string> text_property(const Properties& properties, const std::string& key);

} // namespace ostrel::kelvo
