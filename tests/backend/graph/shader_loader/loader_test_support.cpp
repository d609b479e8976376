/*
 * Builds the json documents and the temporary folder that the loader tests read. The json builders
 * nest: a stage goes into a shader, and shaders go into a description whose root "bin" is where
 * SetUp puts the byte code. SetUp must run before write and write_description, which place files
 * under the folder it creates. TearDown drops the device and then removes the folder, ignoring a
 * failed removal.
 */
#include "loader_test_support.h"

#include <fstream>

#include "loader_ps_green_spv.h"
#include "support/gpu_test.h"

namespace loader_test {

json stage(const std::string& byte_code) {
  return {{"Entry_Point", "main"}, {"Profile", "5_0"}, {"Byte_Code", byte_code}};
}

json shader(const std::string& name, const std::string& vs, const std::string& ps) {
  return {{"name", name},
          {"VS_Data", stage(vs)},
          {"PS_Data", stage(ps)},
          {"Attributes", json::array({{{"format_type", "vec3"}, {"semantic_type", "POSITION"}, {"resource_loc", 0}},
                                      {{"format_type", "vec2"}, {"semantic_type", "TEXCOORD"}, {"resource_loc", 3}}})}};
}

json description(const json& shaders) { return {{"root_location", "bin"}, {"shaders", shaders}}; }

void LoaderTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string("kelvo_loader_") + info->test_suite_name() + "_" + info->name();
  for (char& c : leaf) {
    if (c == '/') {
      c = '_';
    }
  }
  dir = fs::temp_directory_path() / leaf;
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  write("bin/vs.spv", test_support::quad_vertex_program());
  write("bin/ps.spv", std::string(reinterpret_cast<const char*>(loader_ps_green_spv), loader_ps_green_spv_size));
  // The length is given because the text contains a zero byte: 13 characters and 3 more bytes make
  // 16, where a plain literal would end at 13.
  write("bin/bad.spv", std::string("not a program\0\x01\x02", 16));
  device = std::make_unique<backend::DeviceDX11>();
}

void LoaderTest::TearDown() {
  device.reset();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

fs::path LoaderTest::write(const std::string& name, const std::string& text) const {
  const fs::path path = dir / name;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return path;
}

std::string LoaderTest::write_description(const json& document) const {
  return write("materials.json", document.dump()).string();
}

} // namespace loader_test
