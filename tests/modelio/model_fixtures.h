#pragma once
// Model files the tests write: Collada, OBJ and glTF 2.0 as text, and hand-built scenes for the
// cases no writer produces (unnamed nodes, a missing ticks-per-second, broken ids).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <assimp/scene.h>

#include "base/image.h"

namespace model_fixtures {

// A fresh folder for one test's files, removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path write(const std::string& name, const std::string& text) const;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// root { a (at 3 4 5) { c (90 degrees about x) { twin, twin }, d (90 degrees about y) },
//        b { b } }, no geometry.
std::string collada_hierarchy();

// One object "pair" with two materials ("red" with shininess 32 and a diffuse texture
// "red.png", "blue"), so one node with two meshes; the red mesh mixes two triangles with a point
// and a line. Needs obj_materials() as "pair.mtl".
std::string obj_two_materials();
std::string obj_materials();

// root { skinned (a three-vertex mesh on joints hip and knee), hip { knee } }: vertex 0 fully on
// hip, vertex 1 on knee with weight 0.3 alone, vertex 2 on no joint. Animation "walk": hip's
// translation has a single key (1, 2, 3) at 0.5 s; knee's rotation goes from the identity to
// 90 degrees about z over 1 s. With `under_hip` the skinned node is hip's child instead.
std::string gltf_skinned(bool under_hip = false);

// A unit quad in the z = 0 plane facing -z, in one node "quad" at the origin, with a diffuse
// colour of `red` (ambient black) so the lit colour shows.
std::string obj_quad(float red);
std::string obj_quad_material(float red);

// An 8 x 8 RGBA picture of four quadrants: red top left, green top right, blue bottom left,
// white bottom right; as it is, and as PNG bytes.
ostrel::utils::Image quadrant_picture();
std::vector<std::uint8_t> quadrant_png();
// The same picture as a TGA ("tga_rle" run-length coded, "tga" not) or a BMP ("bmp" bottom row
// first, "bmp_top_down" top row first) file's bytes.
std::string quadrant_picture_as(const std::string& format);
// The quad above, mapped so that the picture shows upright and unmirrored to a viewer in front
// of it (at -z, looking along +z, y up, where +x lies to the left), in a "paint"
// material of white diffuse and no ambient colour whose diffuse texture is named `texture`.
std::string obj_textured_quad();
std::string obj_textured_material(const std::string& texture);
// The same quad as glTF 2.0, its image at `image_uri` (a file name or a data URI); glTF
// materials have no ambient colour.
std::string gltf_textured_quad(const std::string& image_uri);
// The same quad as glTF 1.0, whose material names its diffuse texture and no diffuse colour.
std::string gltf1_textured_quad(const std::string& image_uri);
// About `bytes` of positions (whole triangles), and a glTF 2.0 model of them as one mesh whose buffer
// is the file `uri` beside it.
std::vector<std::uint8_t> gltf_big_buffer(std::size_t bytes);
std::string gltf_big_buffer_text(const std::string& uri, std::size_t bytes);
// The same quad as a binary glTF whose image lies in its own buffer as PNG bytes.
std::string glb_textured_quad(const std::vector<std::uint8_t>& png);
// A data URI of `bytes` of media type `type`.
std::string data_uri(const std::string& type, const std::vector<std::uint8_t>& bytes);

// Hand-built scenes. The scene owns everything it points at (Assimp frees it).
std::unique_ptr<aiScene> scene_with_root(const char* root_name);
aiNode* add_child(aiNode* parent, const char* name);
// Appends a triangle mesh (one face, three vertices) with material 0 and returns its index.
unsigned add_triangle_mesh(aiScene& scene, const char* name);
void give_meshes(aiNode* node, std::initializer_list<unsigned> meshes);
void add_default_material(aiScene& scene, const char* name);

} // namespace model_fixtures
