/*
 * Calls act on public vectors, so a test can fill a store before drawing and compare its contents
 * after a click. The recording stores own their entries: materials are handed out as weak
 * pointers, textures as shared ones. Importing a texture also logs the request, so the chosen path
 * and name can be checked apart from the list. Calls with no recorded effect do nothing or return
 * null. Nothing is locked, so a store belongs to one thread at a time.
 */
#pragma once
// Material and texture stores that keep what they are given, without a renderer, for the assets widget's tests and
// benchmark.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/workspace/model/asset_stores.h"
#include "backend/graph/material.h"

namespace ostrel::kelvo::test {

class RecordingMaterials final : public assets::IMaterialStore {
public:
  std::vector<std::weak_ptr<backend::Material>> list_materials() override {
    // Each shared pointer converts to a weak one, so a listed material expires once it is removed
    // here and nobody else holds it.
    return {materials.begin(), materials.end()};
  }
  void create_material(std::string_view name) override {
    materials.push_back(std::make_shared<backend::Material>("default", std::string(name), 0));
  }
  void rename_material(const std::weak_ptr<backend::Material>&, std::string_view) override {}
  std::shared_ptr<backend::Sampler> create_sampler(const std::weak_ptr<backend::Material>&,
                                                   std::shared_ptr<backend::Texture>) override {
    return nullptr;
  }
  void remove_texture(const std::weak_ptr<backend::Material>&, std::string_view) override {}
  void remove_material(const std::weak_ptr<backend::Material>& material) override {
    // Matches by pointer, not by name. An expired handle locks to null, which equals no material
    // made by create_material.
    std::erase(materials, material.lock());
  }
  std::vector<std::shared_ptr<backend::Material>> materials;
};

class RecordingTextures final : public assets::ITextureStore {
public:
  std::shared_ptr<backend::Texture> create_cube_texture(std::string_view, const std::vector<utils::Image>&) override {
    return nullptr;
  }
  void add_texture(std::shared_ptr<backend::Texture> texture) override { textures.push_back(std::move(texture)); }
  // The file is never opened, so any path gives a texture. Its number is the list's size before
  // the add: the first import into an empty store gets 0.
  void import_texture(std::string_view file, std::string_view name) override {
    imports.emplace_back(file, name);
    add_texture(std::make_shared<backend::Texture>(static_cast<std::uint32_t>(textures.size()), std::string(name)));
  }
  std::shared_ptr<backend::Texture> create_texture(std::string_view, const backend::TextureDesc&) override {
    return nullptr;
  }
  void remove_texture(const std::shared_ptr<backend::Texture>& texture) override { std::erase(textures, texture); }
  // Returns a copy, so a caller can remove textures while walking the list.
  std::vector<std::shared_ptr<backend::Texture>> list_textures() override { return textures; }

  std::vector<std::shared_ptr<backend::Texture>> textures;
  // File and name of each import, in call order; removing a texture leaves its entry here.
  std::vector<std::pair<std::string, std::string>> imports;
};

// The players and streamers go to the registry; materials never reach this one.
class NoWorkspaceMaterials final : public assets::IWorkspaceMaterials {
public:
  void add_material(const std::string&) override {}
  void remove_material(const std::weak_ptr<backend::Material>&) override {}
  void remove_material_texture(const std::weak_ptr<backend::Material>&, const std::string&) override {}
  void rename_material(const std::weak_ptr<backend::Material>&, const std::string&) override {}
  std::shared_ptr<backend::Sampler> create_sampler(const std::weak_ptr<backend::Material>&,
                                                   const std::shared_ptr<backend::Texture>&) override {
    return nullptr;
  }
  void update_sampler(const std::shared_ptr<backend::Sampler>&, const backend::SamplerDesc&) override {}
};

} // namespace ostrel::kelvo::test
