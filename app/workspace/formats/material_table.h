#pragma once
// The material table ("materials.json"): each material's template, colours
// and flags, and its textures and samplers by position in their stores.

#include "app/workspace/store/device_stores.h"

namespace ostrel::kelvo {

nlohmann::json serialize_material_table(MaterialStore& store);
// Clears the library first; the texture and sampler stores must be filled.
void deserialize_material_table(MaterialStore& store, const nlohmann::json& data);

} // namespace ostrel::kelvo
