// The camera-points reader over any bytes: it either gives points or throws the JSON library's error or a range
// error; what it reads is written back and read again to the same points.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/widgets/camera_points.h"

using namespace ostrel::kelvo::cam_wid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CamPoints points;
  try {
    points = parse_camera_points(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const nlohmann::json::exception&) {
    return 0;
  } catch (const std::range_error&) {
    return 0;
  }
  const CamPoints again = parse_camera_points(camera_points_text(points));
  if (again.size() != points.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    // NaN never comes from JSON text, so every value must come back equal.
    if (!(again[i] == points[i])) {
      std::abort();
    }
  }
  return 0;
}
