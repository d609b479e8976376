#include "app/widgets/camera_points.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/file_checks.h"
#include "base/image.h"
#include "base/json_read.h"

namespace ostrel::kelvo::cam_wid {
namespace {

using nlohmann::json;

json vec_json(const glm::vec3& v) {
  // Floats go out as doubles, the library's number type.
  return json{{"x", static_cast<double>(v.x)}, {"y", static_cast<double>(v.y)}, {"z", static_cast<double>(v.z)}};
}

// A missing member reads as null, so it fails the typed read with the library's own message.
const json& member(const json& value, const char* key) {
  static const json null_value;
  if (!value.is_object()) {
    return null_value;
  }
  const auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

// A number beyond a float's range would become infinite, which the writer cannot put back into a file (it
// writes null), so such a file is refused instead of losing the points at the next save.
float number_from(const json& value, const char* key) {
  const float number = member(value, key).get<float>();
  if (!std::isfinite(number)) {
    throw std::range_error("Camera point value " + member(value, key).dump() + " is out of range");
  }
  return number;
}

glm::vec3 vec_from(const json& value) {
  return {number_from(value, "x"), number_from(value, "y"), number_from(value, "z")};
}

} // namespace

json camera_points_to_json(const CamPoints& points) {
  json document;
  for (const CamPoint& point : points) {
    document.push_back(json{{"Name", point.name},
                            {"Position",
                             {{"Translate", vec_json(point.translate)},
                              {"Rotate", vec_json(point.rotate)},
                              {"Scale", vec_json(point.scale)}}}});
  }
  return document;
}

CamPoints camera_points_from_json(const json& document) {
  CamPoints points;
  // An array gives its elements, an object its member values in key order, null nothing.
  for (const json& element : document) {
    CamPoint point;
    point.name = member(element, "Name").get<std::string>();
    const json& position = member(element, "Position");
    point.translate = vec_from(member(position, "Translate"));
    point.rotate = vec_from(member(position, "Rotate"));
    point.scale = vec_from(member(position, "Scale"));
    points.push_back(std::move(point));
  }
  return points;
}

std::string camera_points_text(const CamPoints& points) { return camera_points_to_json(points).dump(4) + "\n"; }

CamPoints parse_camera_points(std::string_view text) {
  return camera_points_from_json(json::parse(text.begin(), text.end(), nullptr, true, false));
}

void write_camera_points_file(const std::filesystem::path& path, const CamPoints& points) {
  const std::string text = camera_points_text(points);
  // Written as the workspace file is: synced under a temporary name, renamed over the old file, the rename synced.
  try {
    utils::write_file(path, text.data(), text.size());
  } catch (const std::exception& e) {
    throw std::runtime_error("Camera points could not be written: " + std::string(e.what()));
  }
}

CamPoints read_camera_points_file(const std::filesystem::path& path) {
  require_regular_file(path);
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    throw std::runtime_error("Camera points file " + path.string() + " cannot be opened");
  }
  return camera_points_from_json(utils::read_json_file_bounded(path, max_camera_points_bytes, "a camera points file"));
}

} // namespace ostrel::kelvo::cam_wid
