#pragma once
// The material table ("materials.json"): each material's template, colours
// and flags, and its textures and samplers by position in their stores.

#include <cstdint>
#include <functional>
#include <memory>

#include "app/workspace/store/device_stores.h"

namespace ostrel::kelvo {

// One material's element. The callbacks give the number under which a texture
// or sampler it uses is stored (adding it where needed).
using TextureIndex = std::function<std::uint32_t(const std::shared_ptr<backend::Texture>&)>;
using SamplerIndex = std::function<std::uint32_t(const std::shared_ptr<backend::Sampler>&)>;
nlohmann::json material_entry(const backend::Material& material, const TextureIndex& texture_index,
                              const SamplerIndex& sampler_index);
// Makes the element's material in the library and returns it; the callbacks
// give the texture or sampler stored under a number (or throw).
using TextureAt = std::function<std::shared_ptr<backend::Texture>(std::uint32_t)>;
using SamplerAt = std::function<std::shared_ptr<backend::Sampler>(std::uint32_t)>;
std::weak_ptr<backend::Material> read_material_entry(const nlohmann::json& entry, backend::MaterialLibrary& library,
                                                     const TextureAt& texture_at, const SamplerAt& sampler_at);

nlohmann::json serialize_material_table(MaterialStore& store);
// Clears the library first; the texture and sampler stores must be filled.
void deserialize_material_table(MaterialStore& store, const nlohmann::json& data);
// The same read one element at a time: the library cleared first, then each
// element appended (a null one keeps its place empty).
void begin_material_table(MaterialStore& store);
void read_material_table_entry(MaterialStore& store, const nlohmann::json& entry);

} // namespace ostrel::kelvo
