/*
 * Writes the properties of lights, cameras and screens as JSON and builds new components from that
 * data. Each load reads the key names its save wrote, so the two must change together. Numbers and
 * flags are stored in place, while a screen's texture is stored as a position in the shared
 * texture store. A missing required key or a value of the wrong type raises an exception, so no
 * partly read component is returned.
 */
#include "app/workspace/components/renderer_serializers.h"

#include "app/workspace/components/json_values.h"

namespace ostrel::kelvo {

using namespace json_values;

namespace {

// A signed enumeration as the library converts one: integers and floats (cut
// toward zero) are numbers, a boolean is not.
std::int32_t read_enum(const nlohmann::json& value, const char* key) {
  // Called only for its exception: the library converts true to 1 when asked for a 32-bit integer
  // but refuses a boolean when asked for a double. A boolean therefore never reaches the return
  // below.
  if (value.is_boolean()) {
    (void)value.get<double>(); // the library's type error 302 for a non-number
  }
  return utils::json_integer<std::int32_t>(value, key);
}

} // namespace

nlohmann::json LightLoaderSaver::save(const std::shared_ptr<engine::LightComponent>& light) {
  nlohmann::json data;
  data["Type"] = light->get_type();
  data["Intensity"] = light->get_intensity();
  data["Cutoff"] = light->get_cutoff();
  data["OuterCutoff"] = light->get_outer_cutoff();
  data["ConstantFactor"] = light->get_constant_factor();
  data["LinearFactor"] = light->get_linear_factor();
  data["QuadraticFactor"] = light->get_quadratic_factor();
  // The name lists decide the keys: a color of (1, 0.5, 0) becomes {"R": 1, "G": 0.5, "B": 0}, and
  // the direction uses capital "X", "Y", "Z", unlike the camera's lower-case vectors.
  data["Color"] = vector_data(light->get_color(), rgb);
  data["Direction"] = vector_data(light->get_direction(), upper_xyz);
  data["LightON"] = light->is_light_on();
  data["ShadowEnabled"] = light->is_shadow_enabled();
  return data;
}

// Reads go through member(), which turns a non-object or a missing key into a library exception.
// There are no defaults, so a property added here makes data written without it unreadable.
std::shared_ptr<engine::LightComponent> LightLoaderSaver::load(const nlohmann::json& data) {
  auto light = std::make_shared<engine::LightComponent>();
  light->set_type(read_enum(member(data, "Type"), "Type"));
  light->set_intensity(member(data, "Intensity").get<float>());
  light->set_cutoff(member(data, "Cutoff").get<float>());
  light->set_outer_cutoff(member(data, "OuterCutoff").get<float>());
  light->set_constant_factor(member(data, "ConstantFactor").get<float>());
  light->set_linear_factor(member(data, "LinearFactor").get<float>());
  light->set_quadratic_factor(member(data, "QuadraticFactor").get<float>());
  light->set_color(read_vector(member(data, "Color"), rgb));
  light->set_direction(read_vector(member(data, "Direction"), upper_xyz));
  light->set_light_on(member(data, "LightON").get<bool>());
  light->set_shadow_enabled(member(data, "ShadowEnabled").get<bool>());
  return light;
}

nlohmann::json CameraCompLoadSave::save(const std::shared_ptr<engine::CameraComponent>& camera) {
  nlohmann::json data;
  const std::array<std::uint32_t, 2> size = camera->get_dimension();
  data["dimension"] = {{"x", size[0]}, {"y", size[1]}};
  data["near_plane"] = camera->get_near_plane();
  data["far_plane"] = camera->get_far_plane();
  data["fovy"] = camera->get_fovy();
  data["up_vector"] = vector_data(camera->get_up_vector(), lower_xyz);
  data["front_vector"] = vector_data(camera->get_front_vector(), lower_xyz);
  data["bg_color"] = vector_data(camera->get_bg_color(), lower_xyzw);
  data["capture_enabled"] = camera->is_capture_enabled();
  return data;
}

std::shared_ptr<engine::CameraComponent> CameraCompLoadSave::load(const nlohmann::json& data) {
  const nlohmann::json& dimension = data.at("dimension");
  // Width and height are constructor arguments, so "dimension" is read before the camera exists;
  // everything else is applied through setters.
  auto camera = std::make_shared<engine::CameraComponent>(utils::json_integer_at<std::uint32_t>(dimension, "x"),
                                                          utils::json_integer_at<std::uint32_t>(dimension, "y"));
  camera->set_near_plane(data.at("near_plane").get<float>());
  camera->set_far_plane(data.at("far_plane").get<float>());
  camera->set_fovy(data.at("fovy").get<float>());
  camera->set_bg_color(read_vector(data.at("bg_color"), lower_xyzw));
  camera->set_front_vector(read_vector(data.at("front_vector"), lower_xyz));
  camera->set_up_vector(read_vector(data.at("up_vector"), lower_xyz));
  camera->set_capture_enabled(data.at("capture_enabled").get<bool>());
  return camera;
}

nlohmann::json ScreenCompLoadSave::save(const std::shared_ptr<engine::ScreenComponent>& screen) {
  nlohmann::json data;
  const std::array<float, 2> size = screen->get_size();
  data["width"] = size[0];
  data["height"] = size[1];
  // Any non-zero type is folded to 1, here and in load(), so a type of 3 is written and restored
  // as 1.
  data["type"] = screen->get_type() != 0 ? 1 : 0;
  if (std::shared_ptr<backend::Texture> texture = screen->get_texture()) {
    // Looking up the position appends the texture when the store lacks it, so saving a screen can
    // grow the store, and a copy of the store's contents taken earlier would lack this entry.
    data["screen_texture"] = position_in(textures_, texture);
  }
  data["visibility"] = screen->get_screen().get_visibility();
  return data;
}

std::shared_ptr<engine::ScreenComponent> ScreenCompLoadSave::load(const nlohmann::json& data) {
  auto screen =
      std::make_shared<engine::ScreenComponent>(data.at("width").get<float>(), data.at("height").get<float>());
  screen->set_type(utils::json_integer_at<std::uint32_t>(data, "type") != 0 ? 1 : 0);
  // The key is absent when the saved screen had no texture; the new screen then stays as its
  // constructor left it.
  if (data.contains("screen_texture")) {
    screen->get_screen().set_texture(textures_.get(position(data.at("screen_texture"), "screen_texture")), {});
  }
  screen->get_screen().set_visibility(data.at("visibility").get<bool>());
  return screen;
}

} // namespace ostrel::kelvo
