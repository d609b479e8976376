/*
 * Converts sampler descriptions to JSON entries and back, and moves whole sampler stores through a
 * "samplers" list. Entries are written and read in store order, which matters because materials
 * name samplers by position. Reading parses an entry completely, then creates the sampler on the
 * device and appends it; existing samplers are not cleared.
 */
#include "app/workspace/formats/sampler_table.h"

#include "backend/device/device_context.h"
#include "base/json_read.h"

namespace ostrel::kelvo {

namespace {
float lod(const nlohmann::json& entry, const char* key) {
  const nlohmann::json& value = entry.at(key);
  // The test is stricter than get<float>, which would turn true into 1, and its message names the
  // key.
  if (!value.is_number()) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be a number, not " + value.dump());
  }
  return value.get<float>();
}
} // namespace

nlohmann::json sampler_entry(const backend::SamplerDesc& d) {
  return {{"mag_filter", d.mag_filter},      {"min_filter", d.min_filter},    {"mipmap_mode", d.mip_filter},
          {"address_mode_u", d.address_u},   {"address_mode_v", d.address_v}, {"address_mode_w", d.address_w},
          {"min_lod", double(d.min_lod)},    {"max_lod", double(d.max_lod)},  {"lod_bias", double(d.mip_lod_bias)},
          {"border_color", std::uint32_t{3}}};
}

backend::SamplerDesc parse_sampler_entry(const nlohmann::json& entry) {
  using utils::json_integer_at;
  backend::SamplerDesc d;
  d.mag_filter = json_integer_at<std::uint32_t>(entry, "mag_filter");
  d.min_filter = json_integer_at<std::uint32_t>(entry, "min_filter");
  d.mip_filter = json_integer_at<std::uint32_t>(entry, "mipmap_mode");
  d.address_u = json_integer_at<std::uint32_t>(entry, "address_mode_u");
  d.address_v = json_integer_at<std::uint32_t>(entry, "address_mode_v");
  d.address_w = json_integer_at<std::uint32_t>(entry, "address_mode_w");
  d.min_lod = lod(entry, "min_lod");
  d.max_lod = lod(entry, "max_lod");
  d.mip_lod_bias = lod(entry, "lod_bias");
  // Read for its check alone: the value is dropped, and sampler_entry writes a constant for this
  // key.
  json_integer_at<std::uint32_t>(entry, "border_color");
  return d;
}

nlohmann::json serialize_sampler_table(SamplerStore& store) {
  // Stays null for an empty store, which deserialize_sampler_table takes as nothing to add.
  nlohmann::json doc;
  for (const auto& sampler : store.get_all()) {
    doc["samplers"].push_back(sampler_entry(sampler->get_desc()));
  }
  return doc;
}

void deserialize_sampler_table(SamplerStore& store, const nlohmann::json& data) {
  if (!data.is_object() || !data.contains("samplers")) {
    return;
  }
  for (const nlohmann::json& entry : data.at("samplers")) {
    read_sampler_table_entry(store, entry);
  }
}

void read_sampler_table_entry(SamplerStore& store, const nlohmann::json& entry) {
  // Parsing finishes before create_sampler runs, so a bad entry throws with neither a sampler made
  // nor the store changed.
  store.add(store.device.create_immediate_context()->create_sampler(parse_sampler_entry(entry)));
}

} // namespace ostrel::kelvo
