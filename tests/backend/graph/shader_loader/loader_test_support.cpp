#include "loader_test_support.h"

#include <fstream>

#include <spdlog/sinks/ostream_sink.h>

#include "loader_ps_green_spv.h"
#include "loader_vs_pos_uv_spv.h"

namespace loader_test {

LogCapture::LogCapture(const std::string& name) : name_(name), out_(std::make_shared<std::ostringstream>()) {
  previous_ = spdlog::get(name);
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>(name, sink);
  logger->set_level(spdlog::level::trace);
  spdlog::drop(name);
  spdlog::register_logger(logger);
}

LogCapture::~LogCapture() {
  spdlog::drop(name_);
  if (previous_) {
    spdlog::register_logger(previous_);
  }
}

bool LogCapture::contains(const std::string& text) const { return out_->str().find(text) != std::string::npos; }

std::size_t LogCapture::count(const std::string& text) const {
  const std::string all = out_->str();
  std::size_t n = 0;
  for (auto pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + text.size())) {
    ++n;
  }
  return n;
}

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
  write("bin/vs.spv", std::string(reinterpret_cast<const char*>(loader_vs_pos_uv_spv), loader_vs_pos_uv_spv_size));
  write("bin/ps.spv", std::string(reinterpret_cast<const char*>(loader_ps_green_spv), loader_ps_green_spv_size));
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
