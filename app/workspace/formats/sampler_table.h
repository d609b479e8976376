#pragma once
// The sampler table ("samplers.json"): each sampler's description under its ten keys.

#include "app/workspace/store/device_stores.h"
#include "backend/device/resource_descs.h"

namespace ostrel::kelvo {

nlohmann::json sampler_entry(const backend::SamplerDesc& desc);
// All ten keys required; integers range-checked, "border_color" read but not
// applied (the device uses a zero border).
backend::SamplerDesc parse_sampler_entry(const nlohmann::json& entry);

nlohmann::json serialize_sampler_table(SamplerStore& store);
void deserialize_sampler_table(SamplerStore& store, const nlohmann::json& data);
// One entry of the table's "samplers" list, as deserialize_sampler_table reads each.
void read_sampler_table_entry(SamplerStore& store, const nlohmann::json& entry);

} // namespace ostrel::kelvo
