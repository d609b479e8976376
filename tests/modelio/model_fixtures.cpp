/*
 * Builds the models, pictures and scenes the tests feed to the importer: text models come back as
 * strings, which TempDir can put on disk, and scenes are assembled by hand as aiScene objects. The
 * glTF 2.0 quads, as text or as GLB, share one geometry buffer and one JSON writer, and the glTF
 * 1.0 quad uses the same buffer, so the byte offsets written in the JSON must follow the order in
 * which that buffer is filled. The hand-made scenes hand their heap objects to the aiScene, whose
 * destructor frees them.
 */
#include "model_fixtures.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include <assimp/material.h>
#include <stb_image_write.h>

#include "base/image.h"

namespace model_fixtures {

namespace fs = std::filesystem;

// The random suffix gives test processes running side by side directories of their own.
TempDir::TempDir() {
  std::random_device random;
  path_ = fs::temp_directory_path() / ("kelvo_modelio_" + std::to_string(random()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error_code, remove_all reports failure there instead of throwing; an exception leaving
  // a destructor would end the whole test run.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempDir::write(const std::string& name, const std::string& text) const {
  const fs::path file = path_ / name;
  // Binary mode keeps zero bytes and line ends as given. The temporary stream closes at the end of
  // this statement, so the file is complete before its path is returned.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

// Names and ids repeat on purpose of the shape: b holds a child b, and c holds two nodes twin that
// differ only in their x translation, 1 and 2. A lookup by name alone would mix them up.
std::string collada_hierarchy() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_visual_scenes>
    <visual_scene id="Scene" name="Scene">
      <node id="root" name="root">
        <node id="a" name="a">
          <translate>3 4 5</translate>
          <node id="c" name="c">
            <rotate>1 0 0 90</rotate>
            <node id="twin" name="twin"><translate>1 0 0</translate></node>
            <node id="twin" name="twin"><translate>2 0 0</translate></node>
          </node>
          <node id="d" name="d"><rotate>0 1 0 90</rotate></node>
        </node>
        <node id="b" name="b">
          <node id="b" name="b"/>
        </node>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

// Under red come two triangles with a point and a line between them, under blue one triangle
// without texture coordinates. The text refers to pair.mtl, so obj_materials() has to be written
// beside it under that name.
std::string obj_two_materials() {
  return R"(mtllib pair.mtl
o pair
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 2 0 0
v 2 1 0
vt 0 0
vt 1 0
vt 1 1
usemtl red
f 1/1 2/2 3/3
p 4
l 4 5
f 1/1 3/3 4/2
usemtl blue
f 2 5 6
)";
}

// Only red names a picture, so one import of the pair asks for a single texture. The picture
// itself is not written here.
std::string obj_materials() {
  return R"(newmtl red
Ka 0.1 0.0 0.0
Kd 1.0 0.0 0.0
Ks 0.5 0.5 0.5
Ns 32
map_Kd red.png
newmtl blue
Kd 0.0 0.0 1.0
)";
}

// The colour comes from quad.mtl, which obj_quad_material() supplies. The winding 1, 4, 3 agrees
// with the normal: edges (0,2,0) and (2,2,0) have the cross product (0,0,-4), which points along
// -z.
std::string obj_quad(float red) {
  (void)red;
  return R"(mtllib quad.mtl
o quad
v -1 -1 0
v 1 -1 0
v 1 1 0
v -1 1 0
vn 0 0 -1
usemtl paint
f 1//1 4//1 3//1
f 1//1 3//1 2//1
)";
}

std::string obj_quad_material(float red) {
  return "newmtl paint\nKa 0 0 0\nKd " + std::to_string(red) + " 0 0\nKs 0 0 0\n";
}

// The quadrants are red and green on top, blue and white below. With four different colours, a
// flip, a quarter turn or swapped red and blue channels each give a different picture.
ostrel::utils::Image quadrant_picture() {
  namespace px = ostrel::utils;
  px::Image image({8, 8}, px::pixel::rgba8);
  for (std::uint64_t y = 0; y < 8; ++y) {
    for (std::uint64_t x = 0; x < 8; ++x) {
      const bool right = x >= 4;
      const bool bottom = y >= 4;
      // Rows are found through the image's own step rather than an assumed 8 * 4 bytes.
      unsigned char* p = image.data.data() + y * image.meta.step + x * 4;
      p[0] = (!bottom && !right) || (bottom && right) ? 255 : 0;
      p[1] = (!bottom && right) || (bottom && right) ? 255 : 0;
      p[2] = bottom ? 255 : 0;
      p[3] = 255;
    }
  }
  return image;
}

std::vector<std::uint8_t> quadrant_png() {
  // Declared before the stream so that it is destroyed after it: the file is closed, and its bytes
  // are already in the result, when the directory is removed.
  const TempDir dir;
  const fs::path file = dir.path() / "quadrants.png";
  ostrel::utils::write_png(file.string(), quadrant_picture());
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names other than "bmp" and "bmp_top_down" give a TGA, run-length encoded just for "tga_rle".
std::string quadrant_picture_as(const std::string& format) {
  const ostrel::utils::Image image = quadrant_picture();
  std::string out;
  const auto append_to = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
  };
  // This switch is a global of the stb writer, so its old value is put back once the picture is
  // written; otherwise later TGA writes in the process would inherit the choice.
  const int previous = stbi_write_tga_with_rle;
  stbi_write_tga_with_rle = format == "tga_rle" ? 1 : 0;
  if (format == "bmp" || format == "bmp_top_down") {
    stbi_write_bmp_to_func(append_to, &out, 8, 8, 4, image.data.data());
  } else {
    stbi_write_tga_to_func(append_to, &out, 8, 8, 4, image.data.data());
  }
  stbi_write_tga_with_rle = previous;
  if (format == "bmp_top_down") {
    // The same rows, top first, as a negative height says.
    const auto le32 = [&out](std::size_t at) {
      // The inner cast to uint8_t stops sign extension: where char is signed, a byte 0xFF would
      // otherwise widen to 0xFFFFFFFF and overwrite the other bytes.
      return std::uint32_t(std::uint8_t(out[at])) | std::uint32_t(std::uint8_t(out[at + 1])) << 8 |
             std::uint32_t(std::uint8_t(out[at + 2])) << 16 | std::uint32_t(std::uint8_t(out[at + 3])) << 24;
    };
    const std::size_t data_at = le32(10);
    const auto height = static_cast<std::int32_t>(le32(22));
    // Dividing the pixel bytes by the height gives the stored row length with any padding
    // included: 256 bytes over 8 rows make 32.
    const std::size_t row = (out.size() - data_at) / static_cast<std::size_t>(height);
    std::string rows;
    // The writer stores the bottom row first, so copying from the last stored row to the first
    // puts the top row in front. y is signed so that the loop can end at -1.
    for (std::int32_t y = height - 1; y >= 0; --y) {
      rows.append(out, data_at + static_cast<std::size_t>(y) * row, row);
    }
    out.replace(data_at, rows.size(), rows);
    // Height 8 becomes -8, or 0xFFFFFFF8, stored low byte first as F8 FF FF FF. The rows must be
    // reversed along with it, or the picture would turn upside down.
    const auto negative = static_cast<std::uint32_t>(-height);
    for (int i = 0; i < 4; ++i) {
      out[22 + i] = static_cast<char>(negative >> (8 * i));
    }
  }
  return out;
}

// The quad faces -z, and a viewer on that side sees x = -1 on the right, so that edge gets u = 1
// and the picture is not mirrored. In OBJ v = 0 is the bottom, which is where y = -1 lies.
std::string obj_textured_quad() {
  return R"(mtllib quad.mtl
o quad
v -1 -1 0
v 1 -1 0
v 1 1 0
v -1 1 0
vt 1 0
vt 0 0
vt 0 1
vt 1 1
vn 0 0 -1
usemtl paint
f 1/1/1 4/4/1 3/3/1
f 1/1/1 3/3/1 2/2/1
)";
}

// Belongs in a file quad.mtl, and its material name must stay the one obj_textured_quad() uses.
// The texture name goes into the line unchanged.
std::string obj_textured_material(const std::string& texture) {
  return "newmtl paint\nKd 1 1 1\nKs 0 0 0\nmap_Kd " + texture + "\n";
}

namespace {

// Three bytes become four characters, and a short last group is filled with '='. The single byte
// 0x4D has the bits 010011 01, giving indices 19 and 16 and so "TQ==". Empty input gives an empty
// string.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t b0 = bytes[i];
    const std::uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const std::uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[v & 63] : '=';
  }
  return out;
}

// Appends `values` to `buffer` at a 4-byte boundary; returns the offset.
template <class T> std::size_t append(std::vector<std::uint8_t>& buffer, const std::vector<T>& values) {
  // Padding goes in front of the new values, so the offset returned can be larger than the old
  // size: after 102 bytes, two zeros are added and the values start at 104. The end of the buffer
  // stays unpadded.
  while (buffer.size() % 4 != 0) {
    buffer.push_back(0);
  }
  const std::size_t offset = buffer.size();
  buffer.resize(offset + values.size() * sizeof(T));
  // Values are copied in the machine's byte order, which has to be little-endian for glTF to read
  // them back.
  std::memcpy(buffer.data() + offset, values.data(), values.size() * sizeof(T));
  return offset;
}

// The quad's buffer (positions, normals, uvs, indices) and the glTF text around it; `image`
// is the text of the one image.
std::string gltf_quad_text(const std::string& buffer_uri, std::size_t geometry_bytes, const std::string& image,
                           const std::string& extra_view = "") {
  // These ranges mirror quad_geometry(): 4 vertices of 3 floats take 48 bytes, twice, then 4 of 2
  // floats take 32, and 6 two-byte indices take 12, ending at 140. A change there needs the same
  // change here.
  std::string views = R"({"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":48},
{"buffer":0,"byteOffset":96,"byteLength":32},{"buffer":0,"byteOffset":128,"byteLength":12})";
  // buffer_uri and extra_view are pasted straight after a value, so when not empty they must start
  // with a comma. geometry_bytes is the length of the whole buffer, including an image stored in
  // it.
  std::string text = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"name":"quad","mesh":0}],
"meshes":[{"name":"quad","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,
"material":0}]}],
"materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorTexture":{"index":0},"metallicFactor":0}}],
"textures":[{"source":0}],
"images":[)" + image +
                     R"(],
"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},
{"bufferView":1,"componentType":5126,"count":4,"type":"VEC3"},
{"bufferView":2,"componentType":5126,"count":4,"type":"VEC2"},
{"bufferView":3,"componentType":5123,"count":6,"type":"SCALAR"}],
"bufferViews":[)" + views +
                     extra_view + R"(],
"buffers":[{"byteLength":)" +
                     std::to_string(geometry_bytes) + buffer_uri + "}]}";
  return text;
}

std::vector<std::uint8_t> quad_geometry() {
  std::vector<std::uint8_t> buffer;
  append<float>(buffer, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
  append<float>(buffer, {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1});
  // glTF texture coordinates start at the picture's top left.
  append<float>(buffer, {1, 1, 0, 1, 0, 0, 1, 0});
  // Two-byte indices match component type 5123, and the winding 0, 3, 2 faces -z like the normals.
  append<std::uint16_t>(buffer, {0, 3, 2, 0, 2, 1});
  return buffer;
}

} // namespace

// The payload travels inside the URI, so the model needs no second file; the quad's 140 bytes
// become 188 characters.
std::string data_uri(const std::string& type, const std::vector<std::uint8_t>& bytes) {
  return "data:" + type + ";base64," + base64(bytes);
}

// image_uri may be a file name or a result of data_uri(). It is not escaped, so a quote or
// backslash in it would break the JSON.
std::string gltf_textured_quad(const std::string& image_uri) {
  const std::vector<std::uint8_t> geometry = quad_geometry();
  return gltf_quad_text(",\"uri\":\"" + data_uri("application/octet-stream", geometry) + "\"", geometry.size(),
                        "{\"uri\":\"" + image_uri + "\"}");
}

// glTF 1.0 links its objects by name instead of by index. Here the three vertex attributes share
// one 128-byte view and are told apart by byteOffset 0, 48 and 96, while the indices have a view
// of their own.
std::string gltf1_textured_quad(const std::string& image_uri) {
  const std::vector<std::uint8_t> geometry = quad_geometry();
  return R"({"asset":{"version":"1.0"},"scene":"main","scenes":{"main":{"nodes":["quad"]}},
"nodes":{"quad":{"name":"quad","meshes":["quad"]}},
"meshes":{"quad":{"name":"quad","primitives":[{"attributes":{"POSITION":"positions","NORMAL":"normals",
"TEXCOORD_0":"uvs"},"indices":"indices","material":"paint","mode":4}]}},
"materials":{"paint":{"name":"paint","values":{"diffuse":"picture","shininess":1}}},
"textures":{"picture":{"source":"image","sampler":"plain","format":6408,"internalFormat":6408,"target":3553,
"type":5121}},
"samplers":{"plain":{"magFilter":9728,"minFilter":9728,"wrapS":33071,"wrapT":33071}},
"images":{"image":{"uri":")" +
         image_uri + R"("}},
"accessors":{"positions":{"bufferView":"vertices","byteOffset":0,"byteStride":12,"componentType":5126,"count":4,
"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},
"normals":{"bufferView":"vertices","byteOffset":48,"byteStride":12,"componentType":5126,"count":4,"type":"VEC3"},
"uvs":{"bufferView":"vertices","byteOffset":96,"byteStride":8,"componentType":5126,"count":4,"type":"VEC2"},
"indices":{"bufferView":"triangles","byteOffset":0,"byteStride":0,"componentType":5123,"count":6,"type":"SCALAR"}},
"bufferViews":{"vertices":{"buffer":"quad","byteOffset":0,"byteLength":128,"target":34962},
"triangles":{"buffer":"quad","byteOffset":128,"byteLength":12,"target":34963}},
"buffers":{"quad":{"byteLength":)" +
         std::to_string(geometry.size()) + R"(,"type":"arraybuffer","uri":")" +
         data_uri("application/octet-stream", geometry) + R"("}}})";
}

std::vector<std::uint8_t> gltf_big_buffer(std::size_t bytes) {
  // A triangle takes 9 floats, or 36 bytes, and the size is rounded down to whole triangles:
  // asking for 100 bytes gives 72. Pass the size of the returned buffer, not the size asked for,
  // to gltf_big_buffer_text().
  std::vector<float> positions(bytes / 36 * 9);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // The first float of a triangle is its number and the rest alternate between 0 and 1: floats
    // 18, 19 and 20 make triangle 2 start at (2, 1, 0).
    positions[i] = static_cast<float>(i % 9 == 0 ? i / 9 : i % 2);
  }
  std::vector<std::uint8_t> buffer;
  append<float>(buffer, positions);
  return buffer;
}

// Without indices, every three positions in a row form a triangle. The count is bytes / 12, so 72
// bytes give 6 vertices; bytes must be the length of the data behind uri.
std::string gltf_big_buffer_text(const std::string& uri, std::size_t bytes) {
  const std::string length = std::to_string(bytes);
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"big","mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":)" +
         std::to_string(bytes / 12) + R"(,"type":"VEC3"}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" +
         length + R"(}],"buffers":[{"byteLength":)" + length + R"(,"uri":")" + uri + R"("}]})";
}

std::string glb_textured_quad(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> bin = quad_geometry();
  // The picture follows the 140 bytes of geometry and is described by the extra view, number 4
  // after the four geometry views. Its byteLength is that of the PNG alone, without the padding
  // added next.
  const std::size_t image_offset = append<std::uint8_t>(bin, png);
  while (bin.size() % 4 != 0) {
    bin.push_back(0);
  }
  std::string json = gltf_quad_text("", bin.size(), R"({"bufferView":4,"mimeType":"image/png"})",
                                    ",{\"buffer\":0,\"byteOffset\":" + std::to_string(image_offset) +
                                        ",\"byteLength\":" + std::to_string(png.size()) + "}");
  // GLB chunks must be multiples of four bytes long. The JSON is filled with spaces, since zero
  // bytes after the text would not be valid JSON.
  while (json.size() % 4 != 0) {
    json += ' ';
  }
  std::string out;
  auto word = [&out](std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
  word(0x46546C67); // "glTF"
  word(2);
  // The total counts the 12-byte file header and an 8-byte header for each of the two chunks: 1000
  // bytes of JSON and 400 of data give 1428. Both chunks must be padded before this.
  word(static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  word(static_cast<std::uint32_t>(json.size()));
  word(0x4E4F534A); // "JSON"
  out += json;
  word(static_cast<std::uint32_t>(bin.size()));
  word(0x004E4942); // "BIN"
  out.append(reinterpret_cast<const char*>(bin.data()), bin.size());
  return out;
}

// The nodes are 0 root, 1 skinned, 2 hip and 3 knee. under_hip only moves node 1 from the root's
// children to the hip's, so the numbers used by the skin and the animation hold in both forms.
std::string gltf_skinned(bool under_hip) {
  std::vector<std::uint8_t> buffer;
  const auto positions = append<float>(buffer, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  // These are positions in the skin's joint list [2,3], not node numbers: vertex 1 has joint 1,
  // the knee, with weight 0.3. Vertex 2 has joint 0 too, but its weights are all zero, so it hangs
  // on no bone.
  const auto joints = append<std::uint8_t>(buffer, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  const auto weights = append<float>(buffer, {1, 0, 0, 0, 0.3f, 0, 0, 0, 0, 0, 0, 0});
  const auto indices = append<std::uint16_t>(buffer, {0, 1, 2});
  // Two matrices, column by column: identity for the hip, and a move by -1 in y for the knee,
  // which undoes the knee's rest translation of (0,1,0).
  const auto inverse_bind = append<float>(
      buffer, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
  const auto hip_times = append<float>(buffer, {0.5f});
  const auto hip_values = append<float>(buffer, {1, 2, 3});
  const auto knee_times = append<float>(buffer, {0.0f, 1.0f});
  // Quaternions in the order x, y, z, w: no turn at 0 seconds and 90 degrees about z at 1 second,
  // hence 45 degrees halfway.
  const auto knee_values = append<float>(buffer, {0, 0, 0, 1, 0, 0, 0.70710677f, 0.70710677f});
  const std::size_t length = buffer.size();
  auto view = [](std::size_t offset, std::size_t bytes) {
    return "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(bytes) + "}";
  };
  auto accessor = [](int view_index, int component, int count, const char* type, const std::string& extra = "") {
    return "{\"bufferView\":" + std::to_string(view_index) + ",\"componentType\":" + std::to_string(component) +
           ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}";
  };
  std::string text = std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[)") + (under_hip ? R"({"name":"root","children":[2]})" : R"({"name":"root","children":[1,2]})") +
                     R"(,{"name":"skinned","mesh":0,"skin":0},
{"name":"hip","children":)" +
                     (under_hip ? "[3,1]" : "[3]") + R"(},{"name":"knee","translation":[0,1,0]}],
"skins":[{"joints":[2,3],"inverseBindMatrices":4}],
"meshes":[{"name":"body","primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2},"indices":3}]}],
"animations":[{"name":"walk","channels":[{"sampler":0,"target":{"node":2,"path":"translation"}},
{"sampler":1,"target":{"node":3,"path":"rotation"}}],
"samplers":[{"input":5,"output":6},{"input":7,"output":8}]}],
"accessors":[)";
  // Accessor n reads view n, and the meshes, skin and animation above refer to these numbers, so
  // both lists must keep this order.
  text += accessor(0, 5126, 3, "VEC3", R"(,"min":[0,0,0],"max":[1,1,0])") + ",";
  text += accessor(1, 5121, 3, "VEC4") + ",";
  text += accessor(2, 5126, 3, "VEC4") + ",";
  text += accessor(3, 5123, 3, "SCALAR") + ",";
  text += accessor(4, 5126, 2, "MAT4") + ",";
  text += accessor(5, 5126, 1, "SCALAR", R"(,"min":[0.5],"max":[0.5])") + ",";
  text += accessor(6, 5126, 1, "VEC3") + ",";
  text += accessor(7, 5126, 2, "SCALAR", R"(,"min":[0],"max":[1])") + ",";
  text += accessor(8, 5126, 2, "VEC4") + "],\"bufferViews\":[";
  // Lengths are those of the data alone, such as 6 for three indices, while the offsets from
  // append() already skip the padding between arrays.
  text += view(positions, 36) + "," + view(joints, 12) + "," + view(weights, 48) + "," + view(indices, 6) + "," +
          view(inverse_bind, 128) + "," + view(hip_times, 4) + "," + view(hip_values, 12) + "," + view(knee_times, 8) +
          "," + view(knee_values, 32) + "],";
  text += "\"buffers\":[{\"byteLength\":" + std::to_string(length) +
          ",\"uri\":\"data:application/octet-stream;base64," + base64(buffer) + "\"}]}";
  return text;
}

namespace {

// Appends `item` to one of the scene's owning arrays; returns its index.
template <class T> unsigned append_owned(T**& array, unsigned& count, T* item) {
  auto** grown = new T*[count + 1];
  std::copy(array, array + count, grown);
  grown[count] = item;
  // Frees just the old array of pointers; the items live on in the new one. For the first item the
  // old array is null, which delete[] accepts.
  delete[] array;
  array = grown;
  return count++;
}

} // namespace

std::unique_ptr<aiScene> scene_with_root(const char* root_name) {
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode(root_name);
  return scene;
}

// The parent takes ownership and frees the child with itself, so the returned pointer must not be
// deleted and is good only while the tree lives.
aiNode* add_child(aiNode* parent, const char* name) {
  auto* child = new aiNode(name);
  parent->addChildren(1, &child);
  return child;
}

// Arrays come from new[] because the aiMesh and aiFace destructors release them with delete[].
// Material index 0 needs a material in the scene, which add_default_material() can supply. The
// result is the index give_meshes() expects.
unsigned add_triangle_mesh(aiScene& scene, const char* name) {
  auto* mesh = new aiMesh();
  mesh->mName.Set(name);
  mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh->mNumVertices = 3;
  mesh->mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh->mNumFaces = 1;
  mesh->mFaces = new aiFace[1];
  mesh->mFaces[0].mNumIndices = 3;
  mesh->mFaces[0].mIndices = new unsigned[3]{0, 1, 2};
  mesh->mMaterialIndex = 0;
  return append_owned(scene.mMeshes, scene.mNumMeshes, mesh);
}

// Replaces the node's list rather than adding to it. The values are indices into the scene's
// meshes and are not checked here; an empty list leaves the node with a count of 0.
void give_meshes(aiNode* node, std::initializer_list<unsigned> meshes) {
  delete[] node->mMeshes;
  node->mNumMeshes = static_cast<unsigned>(meshes.size());
  node->mMeshes = new unsigned[meshes.size()];
  std::copy(meshes.begin(), meshes.end(), node->mMeshes);
}

void add_default_material(aiScene& scene, const char* name) {
  auto* material = new aiMaterial();
  aiString text(name);
  // AddProperty copies the string into the material, so the local text may go out of scope.
  material->AddProperty(&text, AI_MATKEY_NAME);
  append_owned(scene.mMaterials, scene.mNumMaterials, material);
}

} // namespace model_fixtures
