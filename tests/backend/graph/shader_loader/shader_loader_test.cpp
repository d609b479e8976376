// The description file loader against real files and the device on lavapipe.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "backend/graph/shader_loader.h"
#include "loader_test_support.h"

namespace loader_test {
namespace {

using shader_loader::FileShaderLoader;
using shader_loader::ShaderEntry;

// Keeps order and duplicates, so one comparison checks the file order and repeated names as well.
std::vector<std::string> names_of(const std::vector<ShaderEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
  }
  return names;
}

// Takes json instead of text and numbers, so that a test can also pass a value of the wrong type,
// such as a boolean location or a numeric semantic.
json attribute(const json& format, const json& semantic, const json& loc) {
  return {{"format_type", format}, {"semantic_type", semantic}, {"resource_loc", loc}};
}

TEST_F(LoaderTest, LoadsEveryShaderInFileOrderWithItsInputs) {
  // Every format and semantic text once; resource_loc truncates and takes booleans.
  json inputs = shader("Inputs");
  inputs["Attributes"] =
      json::array({attribute("vec1", "POSITION", 2.9), attribute("vec2", "COLOR", true), attribute("vec3", "NORMAL", 5),
                   attribute("vec4", "TEXCOORD", 7), attribute("vec2", "TANGENT", 4)});
  // An absolute byte-code path is read as given, outside the root folder.
  fs::create_directories(dir / "elsewhere");
  fs::copy_file(dir / "bin/vs.spv", dir / "elsewhere/vs.spv");
  const json absolute = shader("Abs", (dir / "elsewhere/vs.spv").string());
  json second_flat = shader("Flat");
  // One input instead of the usual two, which lets the lookup by name below tell the two "Flat"
  // shaders apart.
  second_flat["Attributes"] = json::array({attribute("vec4", "COLOR", 1)});
  // A key the loader does not know must not make the load fail.
  second_flat["unused key"] = 1;

  LogCapture device_log("device");
  const FileShaderLoader loader(write_description(description({shader("Flat"), inputs, absolute, second_flat})),
                                *device);

  const std::vector<ShaderEntry> all = loader.get_all();
  EXPECT_EQ(names_of(all), (std::vector<std::string>{"Flat", "Inputs", "Abs", "Flat"}));
  for (const auto& entry : all) {
    EXPECT_TRUE(entry.shader) << entry.name;
  }
  // Shaders naming the same byte-code files are still created one by one, so four entries give
  // four additions.
  EXPECT_EQ(device_log.count("New Shader Add"), 4u);

  struct Expected {
    std::uint32_t format, semantic, loc;
  };
  // Formats count from vec1 as 0 to vec4 as 3, and semantics run POSITION 0, COLOR 1, NORMAL 2,
  // TEXCOORD 3, TANGENT 4. The location 2.9 is cut to 2 and true becomes 1, so the first input
  // reads {0, 0, 2} and the second {1, 1, 1}.
  const std::vector<Expected> expected = {{0, 0, 2}, {1, 1, 1}, {2, 2, 5}, {3, 3, 7}, {1, 4, 4}};
  ASSERT_EQ(all[1].attributes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(all[1].attributes[i].format_type, expected[i].format) << i;
    EXPECT_EQ(all[1].attributes[i].semantic_type, expected[i].semantic) << i;
    EXPECT_EQ(all[1].attributes[i].resource_loc, expected[i].loc) << i;
  }

  // With two entries of one name the first in the file wins; its two inputs and its shader pointer
  // identify it.
  const auto first = loader.find("Flat");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->shader, all[0].shader);
  EXPECT_EQ(first->attributes.size(), 2u);
  // Names match exactly: another case, a prefix, a trailing space and an empty name all find
  // nothing.
  for (const char* absent : {"flat", "Fla", "Flat ", ""}) {
    EXPECT_FALSE(loader.find(absent)) << absent;
  }
}

// Null and an empty array both give a loader without entries, not an error. In the object case "a"
// sorts before "z", so "Second" comes first although it was written last.
TEST_F(LoaderTest, ShadersMayBeAnyContainer) {
  struct Case {
    const char* what;
    json shaders;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"empty array", json::array(), {}},
      {"null", nullptr, {}},
      // Member values in key order; the keys are not the names.
      {"object", {{"z", shader("First")}, {"a", shader("Second")}}, {"Second", "First"}},
  };
  for (const auto& c : cases) {
    const FileShaderLoader loader(write_description(description(c.shaders)), *device);
    EXPECT_EQ(names_of(loader.get_all()), c.names) << c.what;
  }
}

// Each case breaks one thing in an otherwise usable fixture and names the exception that the
// constructor must throw. Adding a case takes a function that writes the fixture, the kind, and
// either the exact message or the json error id.
TEST_F(LoaderTest, BadDescriptionsFailWithTheirReport) {
  // The own kinds are the std exceptions the loader throws itself, checked by message; the other
  // three come from the json library, and type and key errors are checked by id.
  enum class Kind { own_runtime, own_invalid, parse, json_type, json_key };
  struct Case {
    const char* what;
    std::function<std::string()> make; // writes the fixture, returns the description path
    Kind kind;
    std::string message; // own reports: the exact text; "@" stands for the folder
    // Of the ids used below, 302 is a value of the wrong type, 304 a lookup by key in something
    // that is not an object, and 403 a missing key.
    int json_id = 0;
  };
  // The document is captured by value because the file is written later, when the loop calls make
  // and this parameter is gone.
  const auto with = [this](json document) { return [this, document] { return write_description(document); }; };
  // The change is applied while the table is built; only the writing waits for the loop.
  const auto with_shader = [&with](const std::function<void(json&)>& change) {
    json s = shader("S");
    change(s);
    return with(description(json::array({s})));
  };
  // Writes raw text, for files that a dumped json document could never contain, such as a
  // truncated one.
  const auto text = [this](std::string raw) { return [this, raw] { return write("materials.json", raw).string(); }; };
  // The comment case puts one line in front of this valid document, so the comment alone can be
  // what makes parsing fail.
  const std::string valid = description(json::array({shader("S")})).dump();

  const std::vector<Case> cases = {
      {"no file", [this] { return (dir / "missing.json").string(); }, Kind::own_runtime,
       "No Shader Loader Path @/missing.json"},
      {"truncated", text("{\"root_location\": "), Kind::parse, ""},
      {"comment", text("// shaders\n" + valid), Kind::parse, ""},
      {"empty file", text(""), Kind::parse, ""},
      {"top level array", with(json::array()), Kind::json_type, "", 304},
      {"no root_location", with({{"shaders", json::array()}}), Kind::json_key, "", 403},
      {"root_location number", with({{"root_location", 3}, {"shaders", json::array()}}), Kind::json_type, "", 302},
      {"no root folder", with({{"root_location", "nowhere"}, {"shaders", json::array()}}), Kind::own_invalid,
       "Root Location @/nowhere Doesn't Exists"},
      {"shader not an object", with(description(json::array({"S"}))), Kind::json_type, "", 304},
      {"name a number", with_shader([](json& s) { s["name"] = 1; }), Kind::json_type, "", 302},
      {"no Attributes", with_shader([](json& s) { s.erase("Attributes"); }), Kind::json_key, "", 403},
      {"no Entry_Point", with_shader([](json& s) { s["PS_Data"].erase("Entry_Point"); }), Kind::json_key, "", 403},
      {"no Profile", with_shader([](json& s) { s["VS_Data"].erase("Profile"); }), Kind::json_key, "", 403},
      {"missing byte code", with_shader([](json& s) { s["PS_Data"]["Byte_Code"] = "gone.spv"; }), Kind::own_invalid,
       "Error in Reading File @/bin/gone.spv"},
      {"byte code a folder", with_shader([](json& s) { s["PS_Data"]["Byte_Code"] = "."; }), Kind::own_invalid,
       "Error in Reading File @/bin/."},
      // An existing regular file passes as the root; reads below it fail.
      {"root is a file", with({{"root_location", "bin/vs.spv"}, {"shaders", json::array({shader("S")})}}),
       Kind::own_invalid, "Error in Reading File @/bin/vs.spv/vs.spv"},
      {"format upper case", with_shader([](json& s) { s["Attributes"][1]["format_type"] = "VEC2"; }), Kind::own_invalid,
       "Format Type not specified"},
      {"semantic mixed case", with_shader([](json& s) { s["Attributes"][0]["semantic_type"] = "Position"; }),
       Kind::own_invalid, "Semantic Type not specified"},
      // Both texts are read before either is mapped.
      {"bad format, numeric semantic", with_shader([](json& s) { s["Attributes"][0] = attribute("float3", 0, 0); }),
       Kind::json_type, "", 302},
      {"resource_loc text", with_shader([](json& s) { s["Attributes"][0]["resource_loc"] = "0"; }), Kind::json_type, "",
       302},
      // Whole parts outside the field's range are refused, not converted.
      {"resource_loc too large", with_shader([](json& s) { s["Attributes"][0]["resource_loc"] = 1e20; }),
       Kind::own_invalid, "\"resource_loc\" must be a number from 0 to 4294967295, not 1e+20"},
      {"resource_loc negative", with_shader([](json& s) { s["Attributes"][0]["resource_loc"] = -1; }),
       Kind::own_invalid, "\"resource_loc\" must be a number from 0 to 4294967295, not -1"},
      {"attribute not an object", with_shader([](json& s) { s["Attributes"] = 5; }), Kind::json_type, "", 304},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the description of the previous case, so none can load by accident a file it did not
    // write. In the first round there is nothing to remove, which is not an error.
    fs::remove(dir / "materials.json");
    const std::string path = c.make();
    LogCapture backend_log("backend");
    LogCapture device_log("device");
    std::string message = c.message;
    // Messages that name a path carry "@", since the folder is only known at run time; the others
    // are compared as they are.
    if (const auto at = message.find('@'); at != std::string::npos) {
      message.replace(at, 1, dir.string());
    }
    // None of the caught types derives from another, so the order of the handlers does not matter
    // and each failure reaches exactly one. An exception of some other type escapes and fails the
    // test.
    try {
      FileShaderLoader loader(path, *device);
      ADD_FAILURE() << "loaded";
    } catch (const json::parse_error&) {
      EXPECT_EQ(c.kind, Kind::parse);
    } catch (const json::type_error& e) {
      EXPECT_EQ(c.kind, Kind::json_type) << e.what();
      EXPECT_EQ(e.id, c.json_id) << e.what();
    } catch (const json::out_of_range& e) {
      EXPECT_EQ(c.kind, Kind::json_key) << e.what();
      EXPECT_EQ(e.id, c.json_id) << e.what();
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(c.kind, Kind::own_invalid);
      EXPECT_EQ(e.what(), message);
      EXPECT_TRUE(backend_log.contains(message));
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.kind, Kind::own_runtime);
      EXPECT_EQ(e.what(), message);
      EXPECT_TRUE(backend_log.contains(message));
    }
    // Holds for every case: a description that fails at any point must not have created a shader
    // on the device first.
    EXPECT_FALSE(device_log.contains("New Shader Add"));
  }
}

// Every byte-code file is read before the first shader is made.
TEST_F(LoaderTest, MissingByteCodeOfALaterShaderCreatesNothing) {
  LogCapture device_log("device");
  // "A" and "B" are complete and come first, so a loader that created shaders while reading would
  // already have added two.
  const std::string path = write_description(description({shader("A"), shader("B"), shader("C", "vs.spv", "no.spv")}));
  EXPECT_THROW(FileShaderLoader(path, *device), std::invalid_argument);
  EXPECT_FALSE(device_log.contains("New Shader Add"));
}

// A file that cannot be read fails the whole load, but one that is read and then rejected by the
// device does not. Its entry stays in place with a null shader and its inputs, so users of an
// entry must check the shader first.
TEST_F(LoaderTest, RejectedProgramIsKeptAsAnEmptyEntry) {
  LogCapture device_log("device");
  const FileShaderLoader loader(write_description(description({shader("BadVs", "bad.spv"),
                                                               shader("BadPs", "vs.spv", "bad.spv"), shader("Good")})),
                                *device);
  const auto all = loader.get_all();
  EXPECT_EQ(names_of(all), (std::vector<std::string>{"BadVs", "BadPs", "Good"}));
  EXPECT_FALSE(all[0].shader);
  EXPECT_FALSE(all[1].shader);
  EXPECT_TRUE(all[2].shader);
  EXPECT_EQ(all[0].attributes.size(), 2u);
  EXPECT_TRUE(device_log.contains("Vertex Shader Compilation Failed"));
  EXPECT_TRUE(device_log.contains("Pixel Shader Compilation Failed"));
  // Only "Good" reaches the device's list; a rejection in either stage adds nothing.
  EXPECT_EQ(device_log.count("New Shader Add"), 1u);
}

} // namespace
} // namespace loader_test
