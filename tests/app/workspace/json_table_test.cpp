// The workspace's tables read as they stream: entries handed over one at a
// time, other keys passed over, and every refusal naming the file once.

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <unistd.h>

#include "app/workspace/formats/json_table.h"
#include "app/workspace/manager/workspace_folder.h"
#include "base/json_read.h"

namespace {

using namespace ostrel::kelvo;
using nlohmann::json;
namespace fs = std::filesystem;

// Writes small JSON texts to one scratch file and checks what the streaming table reader hands
// over or refuses, then checks the pass that pulls numbers into float range. The file tests share
// `path`: `write` replaces its content, and `entries` reads it back through the callback. For
// refusals, `failure` runs a read and returns the exception's text, so one call checks both that
// the read threw and how it named the file. The number test works on values in memory and needs no
// file.
class JsonTable : public ::testing::Test {
protected:
  // The refusals test leaves a folder at this path; `remove_all` clears a file, a folder or
  // nothing alike.
  void SetUp() override { fs::remove_all(path); }
  void TearDown() override { fs::remove_all(path); }
  void write(const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  std::vector<json> entries() {
    std::vector<json> read;
    read_json_table(path, "List", [&](const json& entry, std::size_t index) {
      // Checked before the push, so indexes must start at 0 and have no gaps.
      EXPECT_EQ(index, read.size());
      read.push_back(entry);
    });
    return read;
  }
  // The failure's text, which names the file once.
  std::string failure(const std::function<void()>& read) {
    try {
      read();
    } catch (const std::exception& e) {
      const std::string text = e.what();
      const std::size_t first = text.find(path.string());
      EXPECT_NE(first, std::string::npos) << text;
      // If the path was not found at all, `first + 1` wraps to 0 and this search also finds
      // nothing, so just the check above fails.
      EXPECT_EQ(text.find(path.string(), first + 1), std::string::npos) << text;
      return text;
    }
    ADD_FAILURE() << "no failure";
    // The empty text makes the caller's search for a reason fail too.
    return {};
  }

  fs::path path = fs::temp_directory_path() / ("json_table_" + std::to_string(::getpid()) + ".json");
};

TEST_F(JsonTable, EntriesComeInOrderAndOtherKeysArePassedOver) {
  // A missing, null or empty list all give no entries, and the "List" nested inside "Other" must
  // not be taken for the table.
  const std::pair<std::string, std::vector<json>> cases[] = {
      {R"(null)", {}},
      {R"({})", {}},
      {R"({"List": null})", {}},
      {R"({"List": []})", {}},
      {R"({"Other": [[1, 2], {"List": [9]}], "List": [1, {"a": [2, {"b": null}]}, null, "x"], "After": {"c": 3}})",
       {1, json{{"a", json::array({2, json{{"b", nullptr}}})}}, nullptr, "x"}},
      {R"({"List": [true]} trailing text, not read {)", {true}},
      // Past a double's range: the largest double of its sign, which the tables then hold as the nearest float.
      {R"({"List": [1e99999, -1E+400, 1e-99999, [2.5e308], {"k": 1e300}]})",
       {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 0.0,
        json::array({std::numeric_limits<double>::max()}), json{{"k", 1e300}}}},
      {"{\"List\": [" + std::string(400, '9') + "]}", {std::numeric_limits<double>::max()}},
      // Text that looks like such a number stays text, escaped quotes and all.
      {R"({"List": ["1e99999", "a \" 1e99999", {"1e99999": 1}]})", {"1e99999", "a \" 1e99999", json{{"1e99999", 1}}}},
  };
  for (const auto& [text, expected] : cases) {
    write(text);
    EXPECT_EQ(entries(), expected) << text;
  }
  fs::remove(path);
  EXPECT_TRUE(entries().empty()) << "a missing file holds no entries";
}

TEST_F(JsonTable, RefusalsNameTheFileAndSayWhy) {
  // The opening brackets alone pass the limit, so the refusal must come before the closers, whose
  // number need not match.
  const std::string deep = std::string(ostrel::utils::json_max_depth + 1, '[') + std::string(200, ']');
  const std::pair<std::string, std::string> cases[] = {
      {"", "is empty"},
      {R"({"List": [1, 2)", "parse error"},
      {R"([1, 2])", "not an object"},
      {R"(7)", "not an object"},
      {R"({"List": 5})", "not a list"},
      {R"({"List": {"a": 1}})", "not a list"},
      {R"({"List": [], "List": [1]})", "given twice"},
      {R"({"List": [)" + deep + "]}", "nested deeper"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    write(text);
    EXPECT_NE(failure([&] { entries(); }).find(why), std::string::npos);
  }
  // One entry holding more values than any entry needs.
  std::string big = R"({"List": [0, [)";
  // The bound is inclusive, so the inner list gets one value too many: a limit of 3 would give
  // "0,0,0,0".
  for (std::size_t i = 0; i <= max_table_entry_values; ++i) {
    big += i == 0 ? "0" : ",0";
  }
  write(big + "]]}");
  std::size_t read = 0;
  EXPECT_NE(failure([&] {
              read_json_table(path, "List", [&](const json&, std::size_t) { ++read; });
            }).find("Entry 1 holds more than"),
            std::string::npos);
  // Entry 0 was handed over before entry 1 was refused, so a callback may have acted on part of a
  // table that then fails.
  EXPECT_EQ(read, 1u);

  // A file past the bound is refused unread, a folder is not a table.
  write("{}");
  // "{}" followed by other bytes would read as an empty table, so the size alone must cause this
  // refusal.
  fs::resize_file(path, max_json_table_bytes + 1);
  EXPECT_NE(failure([&] { entries(); }).find("bytes, more than"), std::string::npos);
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_NE(failure([&] { entries(); }).find("it is a folder"), std::string::npos);
  EXPECT_NE(failure([&] { check_json_file(path); }).find("it is a folder"), std::string::npos);
}

TEST_F(JsonTable, SyntaxCheckBuildsNothingAndNamesTheFile) {
  write(R"({"any": [1, {"shape": "at all"}]} and text after)");
  EXPECT_NO_THROW(check_json_file(path));
  write(R"({"any": [1, )");
  EXPECT_NE(failure([&] { check_json_file(path); }).find("parse error"), std::string::npos);
  fs::remove(path);
  EXPECT_NO_THROW(check_json_file(path));
}

TEST(JsonNumbers, NumbersPastFloatRangeAndNotFiniteAreMadeTheNearestFloat) {
  const double max = std::numeric_limits<float>::max();
  // The key "b/c~" holds both characters a JSON pointer escapes, giving "/b~1c~0/d". "f" sits
  // exactly on the bound and must bring no note.
  const json table = {{"a", {1.5, 1e300}}, {"b/c~", {{"d", -1e39}}}, {"e", 3}, {"f", max}};
  std::vector<std::string> notes;
  const auto note = [&](const std::string& pointer, double number, double now) {
    // Each note ends in two flags: positive or not, and clamped to the bound of its sign. -1e39
    // therefore ends in "0 1".
    notes.push_back(pointer + " " + std::to_string(number > 0) + " " +
                    std::to_string(now == (number > 0 ? max : -max)));
  };
  const std::optional<json> held = held_in_float_range(table, note);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, (json{{"a", {1.5, max}}, {"b/c~", {{"d", -max}}}, {"e", 3}, {"f", max}}));
  EXPECT_EQ(notes, (std::vector<std::string>{"/a/1 1 1", "/b~1c~0/d 0 1"}));
  // An empty result means nothing had to change, so a second pass over the output finds no work.
  EXPECT_FALSE(held_in_float_range(*held, note));

  // What a table in memory may hold and its text may not.
  const double inf = std::numeric_limits<double>::infinity();
  const json infinite = {{"x", {inf, -inf, std::nan(""), 2.0}}};
  notes.clear();
  const std::optional<json> finite = held_in_float_range(infinite, [&](const std::string& pointer, double, double now) {
    notes.push_back(pointer + "=" + std::to_string(now));
  });
  ASSERT_TRUE(finite);
  // Infinities go to the bound of their sign and NaN to 0; 2.0 stays, hence three notes.
  EXPECT_EQ(*finite, (json{{"x", {max, -max, 0.0, 2.0}}}));
  EXPECT_EQ(notes.size(), 3u);
  EXPECT_FALSE(held_in_float_range(*finite, nullptr));
  // The JSON library writes numbers that are not finite as null, so one left behind would show
  // here.
  EXPECT_EQ(finite->dump().find("null"), std::string::npos);
}

} // namespace
