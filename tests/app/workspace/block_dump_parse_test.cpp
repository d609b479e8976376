// The block dump's bytes and its parse layer: exact framing, and malformed
// input that must fail with a clear error before anything is sized from it.

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/workspace/formats/key_values.h"
#include "dump_fixtures.h"

namespace {

using namespace workspace_test;

// Pins down the block dump's text and bytes from both sides: the key-value helpers, the exact
// output of the mesh writer, and what parse accepts or refuses. The parse tests put mesh, texture
// and sampler blocks together into a whole dump, and the malformed mesh cases each change one spot
// of a good block, so an error can be traced to that spot. Errors are matched by a piece of their
// message, which makes the wording part of what is tested.
TEST(KeyValues, FieldsSplitAtSemicolonsAndFirstEquals) {
  // An empty field between two semicolons is kept, but the end of the text after the last
  // semicolon adds none: three fields, not four.
  EXPECT_EQ(split_fields("a=1;;b=2;"), (std::vector<std::string>{"a=1", "", "b=2"}));
  const KeyValues pairs = parse_key_values("Name=a=b;plain;Name=second;");
  ASSERT_EQ(pairs.size(), 2u);
  // The earlier of two equal keys wins, and since only the first equals sign splits, the value
  // keeps the second one.
  EXPECT_EQ(find_value(pairs, "Name"), "a=b");
  try {
    find_value(pairs, "name");
    // Reached only if the lookup took "Name" for "name"; keys are matched with their case.
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Key Value Not Found name");
  }
  EXPECT_EQ(parse_int("-12", "Count"), -12);
  // The whole text must be a decimal number: no blanks, no trailing letters, no hex prefix, no
  // lone sign, and nothing too large for 32 bits.
  for (const char* bad : {"", " 3", "3x", "0x10", "99999999999", "+"}) {
    EXPECT_THROW(parse_int(bad, "Count"), std::invalid_argument) << bad;
  }
}

TEST(BlockDumpBytes, MeshBlockFramingIsExact) {
  MeshData mesh = triangle_mesh("Tri=angle");
  mesh.dynamic = true;
  stream::OutputStream out;
  write_mesh_data(out, 4, mesh, backend::Mesh::draw_mode_std::lines);
  // Each section carries exactly Count x Element_Size raw bytes: 3 x 12 = 36 for vertices, 3 x 8 =
  // 24 for texture coordinates, 1 x 12 for indices. Count there means triangles, so three indices
  // make one element.
  const std::string expected =
      "Begin_Mesh 4\nDynamic_Mesh=1;Draw_Mode=line;Name=Tri=angle;\n"
      "Data=Vertices;Count=3;Element_Size=12\nBegin(" +
      bytes_of(mesh.vertices.data(), 36) + ")End\nData=TexCoords;Count=3;Element_Size=8\nBegin(" +
      bytes_of(mesh.tex_coords.data(), 24) + ")End\nData=Indices;Count=1;Element_Size=12\nBegin(" +
      bytes_of(mesh.indices.data(), 12) + ")End\nEnd_Mesh\n";
  EXPECT_EQ(out.str(), expected);

  stream::OutputStream patch;
  write_mesh_data(patch, 0, mesh, backend::Mesh::Patch{3});
  // The semicolon right after the word shows that the patch's 3 is not written into the mode.
  EXPECT_NE(patch.str().find("Draw_Mode=patch;"), std::string::npos);
  stream::OutputStream points;
  EXPECT_THROW(write_mesh_data(points, 0, mesh, backend::Mesh::draw_mode_std::points), std::invalid_argument);
}

// The mesh header is one line of fields split at semicolons, so a ';' would cut the name short and
// a newline would end the header early. The writer has to refuse, because the reader could not
// tell such a name from framing.
TEST(BlockDumpBytes, NamesThatWouldBreakTheFramingAreRefused) {
  // A name the reader's bounded line could not take back is refused too.
  for (const std::string& name : {std::string("a;b"), std::string("a\nb"), std::string(stream::max_line_bytes, 'n')}) {
    stream::OutputStream out;
    EXPECT_THROW(write_mesh_data(out, 0, triangle_mesh(name), backend::Mesh::draw_mode_std::triangles),
                 std::invalid_argument)
        << name.substr(0, 8);
  }
}

TEST(BlockDumpParse, WellFormedTablesComeBackWhole) {
  MeshData mesh = triangle_mesh("Tri=angle");
  mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  backend::SamplerDesc desc;
  desc.address_u = 2;
  desc.max_lod = 4.5f;
  // Six faces of 2 x 2 texels at 4 bytes each, hence 16 bytes per image; the record's third
  // argument of 1 makes it a cube map.
  const std::string cube = texture_block("Sky", rgba_record(2, 2, 1), 6, 16);
  const BlockDumpContent content =
      parse(whole_dump(mesh_dump(mesh), "Begin_Texture 0\n" + cube, sampler_block({desc, {}})));
  ASSERT_EQ(content.meshes.size(), 1u);
  EXPECT_EQ(content.meshes[0].name, "Tri=angle");
  EXPECT_EQ(content.meshes[0].vertices, mesh.vertices);
  EXPECT_EQ(content.meshes[0].normals, mesh.normals);
  EXPECT_TRUE(content.meshes[0].colors.empty());
  EXPECT_EQ(content.meshes[0].indices, mesh.indices);
  ASSERT_EQ(content.textures.size(), 1u);
  EXPECT_EQ(content.textures[0].name, "Sky");
  ASSERT_EQ(content.textures[0].images.size(), 6u);
  // 'f' is the sixth letter for the sixth face, so the last image is checked by content and not
  // just by count.
  EXPECT_EQ(content.textures[0].images[5].data[0], 'f');
  ASSERT_EQ(content.samplers.size(), 2u);
  EXPECT_EQ(content.samplers[0].address_u, 2u);
  EXPECT_EQ(content.samplers[0].max_lod, 4.5f);
}

TEST(BlockDumpParse, LenientCasesTheFormatAllows) {
  // A header without Dynamic_Mesh applies nothing; Count 0 is read and ignored;
  // a first line that is not the mesh table's loads nothing.
  const std::string bare = "Begin_Mesh 0\nDraw_Mode=line;\nData=Colors;Count=0;Element_Size=12\nBegin()End\nEnd_Mesh\n";
  const BlockDumpContent content = parse(whole_dump(bare, "", sampler_block({})));
  ASSERT_EQ(content.meshes.size(), 1u);
  // A missing Name passes here only because Dynamic_Mesh is missing too. With Dynamic_Mesh present
  // it is an error, as the "missing name" case below shows.
  EXPECT_EQ(content.meshes[0].name, "");
  EXPECT_FALSE(content.meshes[0].dynamic);
  const BlockDumpContent none = parse("Something else\n" + whole_dump(mesh_dump(triangle_mesh()), "", ""));
  EXPECT_TRUE(none.meshes.empty());
  EXPECT_TRUE(none.samplers.empty());
}

// One bad input: a label for the failure output, the whole dump, and a piece of the message that
// parse must give.
struct Malformed {
  const char* what;
  std::string bytes;
  std::string error;
};

// Changes only the first match, so "Count=3;Element_Size=12" hits the vertex section. If the text
// is not found, the expectation names it and the replace call then throws, so a case can't
// silently run on unchanged input.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(BlockDumpParse, MalformedInputFailsWithAClearError) {
  const std::string mesh = mesh_dump(triangle_mesh());
  const std::string tex2d = texture_block("T", rgba_record(2, 2), 1, 16);
  TextureDumpRecord lying = rgba_record(2, 2);
  lying.image_size = 1u << 30;
  TextureDumpRecord wide = rgba_record(2, 2);
  // A row of 2 texels at 4 bytes needs 8 bytes, so a step of 4 is too short.
  wide.meta.step = wide.meta.steps[0] = 4;
  TextureDumpRecord too_many_planes = rgba_record(2, 2);
  too_many_planes.meta.format.planes.count = 6;
  TextureDumpRecord target = rgba_record(2, 2, 2);
  // The defaults supply no texture and an empty sampler table, so a case spells out only the block
  // it damages.
  const auto dump = [](const std::string& m, const std::string& t = "", const std::string& s = sampler_block({})) {
    return whole_dump(m, t, s);
  };
  // The numbers are picked to reach one check each. One element of 36 bytes has the same total as
  // 3 x 12, so the framing still fits and only the element size is wrong. 900000 x 12 gives the
  // 10800000 in the message. 2147483647 squared would wrap to 1 in 32-bit arithmetic and look
  // harmless, so the product must be taken wider. The index strings carry an explicit length of 12
  // because they contain zero bytes.
  const std::vector<Malformed> cases = {
      {"negative count", dump(replaced(mesh, "Count=3;Element_Size=12", "Count=-3;Element_Size=12")), "negative size"},
      {"oversized element", dump(replaced(mesh, "Count=3;Element_Size=12", "Count=1;Element_Size=36")),
       "elements of 36 bytes"},
      {"count beyond the file", dump(replaced(mesh, "Count=3;Element_Size=12", "Count=900000;Element_Size=12")),
       "claims 10800000 bytes"},
      {"overflowing product",
       dump(replaced(mesh, "Count=3;Element_Size=12", "Count=2147483647;Element_Size=2147483647")), "claims"},
      {"bad trailer", dump(replaced(mesh, ")End\nData=TexCoords", ")Enx\nData=TexCoords")), "Error in Reading Points "},
      {"count with letters", dump(replaced(mesh, "Count=3;", "Count=3x;")), "not a whole number"},
      {"missing count", dump(replaced(mesh, "Count=3;Element_Size=12", "Element_Size=12")),
       "Key Value Not Found Count"},
      {"missing name", dump(replaced(mesh, "Name=Tri;", "")), "Key Value Not Found Name"},
      {"missing draw mode", dump(replaced(mesh, "Draw_Mode=triangles;", "")), "Key Value Not Found Draw_Mode"},
      {"dynamic flag not a number", dump(replaced(mesh, "Dynamic_Mesh=0", "Dynamic_Mesh=yes")), "not a whole number"},
      {"triangle past the vertices",
       dump(replaced(mesh, std::string("\0\0\0\0\1\0\0\0\2\0\0\0", 12), std::string("\0\0\0\0\1\0\0\0\7\0\0\0", 12))),
       "names vertex 7 of 3"},
      {"mesh block not closed", dump(replaced(mesh, "End_Mesh\n", "")), "Mesh block not closed"},
      {"zero-image 2D texture", dump("", "Begin_Texture 0\n" + texture_block("T", rgba_record(2, 2), 0, 16)),
       "invalid vector subscript"},
      {"cube map with one face", dump("", "Begin_Texture 0\n" + texture_block("C", rgba_record(2, 2, 1), 1, 16)),
       "holds 1 images where a cube map has 6"},
      {"image size not height x step", dump("", "Begin_Texture 0\n" + texture_block("T", lying, 1, 16)), "image size"},
      {"row step shorter than a row", dump("", "Begin_Texture 0\n" + texture_block("T", wide, 1, 8)), "row step"},
      {"six planes", dump("", "Begin_Texture 0\n" + texture_block("T", too_many_planes, 1, 16)), "plane count 6"},
      {"target type 2", dump("", "Begin_Texture 0\n" + texture_block("T", target, 1, 16)), "target type 2"},
      {"images beyond the file", dump("", "Begin_Texture 0\n" + tex2d.substr(0, tex2d.size() - 20)),
       "Unexpected end of file"},
      {"negative sampler count", dump("", "", "Begin_Samplers;count=-1\nEnd_Samplers\n"), "claims -1 samplers"},
      {"sampler count beyond the file", dump("", "", "Begin_Samplers;count=100000\nEnd_Samplers\n"),
       "claims 100000 samplers"},
      {"sampler trailer", dump("", "", replaced(sampler_block({{}}), "End_Samplers", "End_Sampler")),
       "Error in Reading Samplers"},
  };
  for (const Malformed& c : cases) {
    try {
      parse(c.bytes);
      // Unlike FAIL, this lets the remaining cases run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(BlockDumpParse, EveryTruncationFailsInsteadOfHanging) {
  const std::string full =
      whole_dump(mesh_dump(triangle_mesh()), "Begin_Texture 0\n" + texture_block("T", rgba_record(2, 2), 1, 16),
                 sampler_block({{}}));
  // Proves that the uncut dump reads, so each failure below comes from the cut alone.
  ASSERT_NO_THROW(parse(full));
  // Starts at the empty input, which must fail as well, unlike a complete first line of another
  // kind, which loads nothing. The bound leaves out the cut that drops only the last byte.
  for (std::size_t length = 0; length + 1 < full.size(); ++length) {
    EXPECT_ANY_THROW(parse(full.substr(0, length))) << "cut at " << length;
  }
}

} // namespace
