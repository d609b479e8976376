#pragma once
// Camera points: named camera transforms, and their file ("Cam_Points.json"): an array of
// {"Name", "Position": {"Rotate", "Scale", "Translate": {"x", "y", "z"}}}, four-space indented with a line end,
// null for no points. The reader takes numbers of any JSON kind and booleans (as 1 and 0), a top-level object's
// member values in key order, and null as no points.
//
// Thread rules: none (plain functions over values and files).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

namespace ostrel::kelvo::cam_wid {

// The camera's TranslationComponent values as it stores them.
struct CamTransform {
  glm::vec3 translate{0.0F};
  glm::vec3 rotate{0.0F};
  glm::vec3 scale{1.0F};
  bool operator==(const CamTransform&) const = default;
};

struct CamPoint : CamTransform {
  std::string name;
  bool operator==(const CamPoint&) const = default;
};

using CamPoints = std::vector<CamPoint>;

inline constexpr std::string_view camera_points_file_name = "Cam_Points.json";
// The same form for the scene's cameras as a save left them, each point named by its camera.
inline constexpr std::string_view camera_framing_file_name = "Camera_Framing.json";

nlohmann::json camera_points_to_json(const CamPoints& points);
// Throws the JSON library's type error (302) at the first name or number of the wrong kind or missing, and
// std::range_error for a number beyond a float's range.
CamPoints camera_points_from_json(const nlohmann::json& document);

// The file's text for `points`.
std::string camera_points_text(const CamPoints& points);
// Parses a whole file's text (no comments); throws what `camera_points_from_json` throws, or the JSON library's
// parse error.
CamPoints parse_camera_points(std::string_view text);

// Writes as utils::write_file does (a synced temporary beside `path` renamed over it, the rename synced), so a
// failed write leaves any earlier file whole; throws std::runtime_error naming the path when the file cannot be
// written.
void write_camera_points_file(const std::filesystem::path& path, const CamPoints& points);
// Far more points than anyone keeps (a point is about 300 bytes of text); a larger file is refused unread.
inline constexpr std::uintmax_t max_camera_points_bytes = 16u << 20;

// Throws std::runtime_error when the file cannot be opened or is larger than max_camera_points_bytes (the
// text names the limit), else what `parse_camera_points` throws; the text is parsed as it is read.
CamPoints read_camera_points_file(const std::filesystem::path& path);

} // namespace ostrel::kelvo::cam_wid
