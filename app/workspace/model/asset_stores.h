#pragma once
// The six asset stores the asset browser, the material and skybox editors, the
// player widget and the pop-ups work through. Material and sampler changes go
// to the workspace's material operations, textures to the renderer, players
// and streamers to the media registry.
//
// Thread rules: main thread only; no locks. Texture uploads are queued to the
// renderer and finish later.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/media_assets/media_assets.h"
#include "base/image.h"
#include "app/workspace/model/material_provider.h"
#include "backend/device/resource_descs.h"
#include "backend/device/resource_handles.h"
#include "backend/pass_base/mesh_wrapper.h"

namespace ostrel::kelvo::assets {

// The workspace's material and sampler operations as the stores use them.
class IWorkspaceMaterials {
public:
  virtual ~IWorkspaceMaterials() = default;
  virtual void add_material(const std::string& name) = 0;
  virtual void remove_material(const std::weak_ptr<backend::Material>& material) = 0;
  virtual void remove_material_texture(const std::weak_ptr<backend::Material>& material, const std::string& slot) = 0;
  virtual void rename_material(const std::weak_ptr<backend::Material>& material, const std::string& name) = 0;
  virtual std::shared_ptr<backend::Sampler> create_sampler(const std::weak_ptr<backend::Material>& material,
                                                           const std::shared_ptr<backend::Texture>& texture) = 0;
  virtual void update_sampler(const std::shared_ptr<backend::Sampler>& sampler, const backend::SamplerDesc& desc) = 0;
};

// Forwards to anything that offers the six operations (the workspace manager, or the
// operations on one material store); `ops` is not owned.
template <class Operations> class WorkspaceMaterials final : public IWorkspaceMaterials {
public:
  explicit WorkspaceMaterials(Operations& ops) : ops_(ops) {}
  void add_material(const std::string& name) override { ops_.add_material(name); }
  void remove_material(const std::weak_ptr<backend::Material>& material) override { ops_.remove_material(material); }
  void remove_material_texture(const std::weak_ptr<backend::Material>& material, const std::string& slot) override {
    ops_.remove_material_texture(material, slot);
  }
  void rename_material(const std::weak_ptr<backend::Material>& material, const std::string& name) override {
    ops_.rename_material(material, name);
  }
  std::shared_ptr<backend::Sampler> create_sampler(const std::weak_ptr<backend::Material>& material,
                                                   const std::shared_ptr<backend::Texture>& texture) override {
    return ops_.create_sampler(material, texture);
  }
  void update_sampler(const std::shared_ptr<backend::Sampler>& sampler, const backend::SamplerDesc& desc) override {
    ops_.update_sampler(sampler, desc);
  }

private:
  Operations& ops_;
};

// What every store reaches; none of it is owned.
struct StoreContext {
  MaterialProvider& materials;
  IWorkspaceMaterials& operations;
  MediaAssets& media;
};

// A player or streamer as the lists show it: the handle, its source or sink, its name.
template <class Handle, class Endpoint> struct MediaEntry {
  std::shared_ptr<Handle> handle;
  std::weak_ptr<Endpoint> endpoint;
  std::string name;
};
using PlayerMediaEntry = MediaEntry<media::IMediaPlayer, media::IMediaSource>;
using StreamerMediaEntry = MediaEntry<media::IMediaStreamer, media::IMediaSink>;

class IMaterialStore {
public:
  virtual ~IMaterialStore() = default;
  virtual std::vector<std::weak_ptr<backend::Material>> list_materials() = 0;
  virtual void create_material(std::string_view name) = 0;
  virtual void rename_material(const std::weak_ptr<backend::Material>& material, std::string_view new_name) = 0;
  // Empty when no sampler was made.
  virtual std::shared_ptr<backend::Sampler> create_sampler(const std::weak_ptr<backend::Material>& material,
                                                           std::shared_ptr<backend::Texture> texture) = 0;
  // `slot` is "Ambient", "Diffuse" or "Specular".
  virtual void remove_texture(const std::weak_ptr<backend::Material>& material, std::string_view slot) = 0;
  virtual void remove_material(const std::weak_ptr<backend::Material>& material) = 0;
};

class ISamplerStore {
public:
  virtual ~ISamplerStore() = default;
  virtual void update_sampler(std::shared_ptr<backend::Sampler> sampler, const backend::SamplerDesc& desc) = 0;
};

class IMeshStore {
public:
  virtual ~IMeshStore() = default;
  // Always empty: meshes are not browsed.
  virtual std::vector<std::shared_ptr<backend::MeshWrapper>> list_meshes() = 0;
};

class ITextureStore {
public:
  virtual ~ITextureStore() = default;
  // A cube map of the faces in order, not listed. Throws std::out_of_range
  // "invalid vector subscript" without faces.
  virtual std::shared_ptr<backend::Texture> create_cube_texture(std::string_view name,
                                                                const std::vector<utils::Image>& faces) = 0;
  // `texture` must not be empty.
  virtual void add_texture(std::shared_ptr<backend::Texture> texture) = 0;
  // Loads the file as RGBA, uploaded bottom row first; the loader's errors propagate.
  virtual void import_texture(std::string_view file, std::string_view name) = 0;
  virtual std::shared_ptr<backend::Texture> create_texture(std::string_view name, const backend::TextureDesc& desc) = 0;
  // Removes every entry of that texture, keeping the order of the rest.
  virtual void remove_texture(const std::shared_ptr<backend::Texture>& texture) = 0;
  virtual std::vector<std::shared_ptr<backend::Texture>> list_textures() = 0;
};

class IPlayerStore {
public:
  virtual ~IPlayerStore() = default;
  // A new player of the source, listed when the registry knows the source.
  virtual std::shared_ptr<media::IMediaPlayer>
  add_player(std::string_view name, std::shared_ptr<media::IMediaSource> source, bool source_flag) = 0;
  virtual std::vector<PlayerMediaEntry> list_players() = 0;
  // Empty when the player is not listed.
  virtual std::string player_name(const media::IMediaPlayer* player) = 0;
  // Both take the player out of the play-stream mix at once.
  virtual void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
  virtual void remove_player_and_source(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
};

class IStreamerStore {
public:
  virtual ~IStreamerStore() = default;
  virtual std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view name,
                                                              std::shared_ptr<media::IMediaSink> sink) = 0;
  virtual std::vector<StreamerMediaEntry> list_streamers() = 0;
  // Both take the streamer out of the play-stream mix at once.
  virtual void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) = 0;
  virtual void remove_streamer_and_sink(const std::shared_ptr<media::IMediaStreamer>& streamer) = 0;
};

class MaterialStore final : public IMaterialStore {
public:
  explicit MaterialStore(StoreContext& context) : context_(context) {}
  std::vector<std::weak_ptr<backend::Material>> list_materials() override;
  void create_material(std::string_view name) override;
  void rename_material(const std::weak_ptr<backend::Material>& material, std::string_view new_name) override;
  std::shared_ptr<backend::Sampler> create_sampler(const std::weak_ptr<backend::Material>& material,
                                                   std::shared_ptr<backend::Texture> texture) override;
  void remove_texture(const std::weak_ptr<backend::Material>& material, std::string_view slot) override;
  void remove_material(const std::weak_ptr<backend::Material>& material) override;

private:
  StoreContext& context_;
};

class SamplerStore final : public ISamplerStore {
public:
  explicit SamplerStore(StoreContext& context) : context_(context) {}
  void update_sampler(std::shared_ptr<backend::Sampler> sampler, const backend::SamplerDesc& desc) override;

private:
  StoreContext& context_;
};

class MeshStore final : public IMeshStore {
public:
  std::vector<std::shared_ptr<backend::MeshWrapper>> list_meshes() override { return {}; }
};

// Creates and uploads through the renderer back end's device.
class TextureStore final : public ITextureStore {
public:
  std::shared_ptr<backend::Texture> create_cube_texture(std::string_view name,
                                                        const std::vector<utils::Image>& faces) override;
  void add_texture(std::shared_ptr<backend::Texture> texture) override;
  void import_texture(std::string_view file, std::string_view name) override;
  std::shared_ptr<backend::Texture> create_texture(std::string_view name, const backend::TextureDesc& desc) override;
  void remove_texture(const std::shared_ptr<backend::Texture>& texture) override;
  std::vector<std::shared_ptr<backend::Texture>> list_textures() override { return textures_; }

private:
  std::vector<std::shared_ptr<backend::Texture>> textures_;
};

class PlayerStore final : public IPlayerStore {
public:
  explicit PlayerStore(StoreContext& context) : context_(context) {}
  // Stops every player of the registry; the entries stay.
  ~PlayerStore() override;
  PlayerStore(const PlayerStore&) = delete;
  PlayerStore& operator=(const PlayerStore&) = delete;

  std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name, std::shared_ptr<media::IMediaSource> source,
                                                  bool source_flag) override;
  std::vector<PlayerMediaEntry> list_players() override;
  std::string player_name(const media::IMediaPlayer* player) override;
  void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) override;
  void remove_player_and_source(const std::shared_ptr<media::IMediaPlayer>& player) override;

private:
  StoreContext& context_;
};

class StreamerStore final : public IStreamerStore {
public:
  explicit StreamerStore(StoreContext& context) : context_(context) {}
  // Stops every streamer of the registry; the entries stay.
  ~StreamerStore() override;
  StreamerStore(const StreamerStore&) = delete;
  StreamerStore& operator=(const StreamerStore&) = delete;

  std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view name,
                                                      std::shared_ptr<media::IMediaSink> sink) override;
  std::vector<StreamerMediaEntry> list_streamers() override;
  void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) override;
  void remove_streamer_and_sink(const std::shared_ptr<media::IMediaStreamer>& streamer) override;

private:
  StoreContext& context_;
};

} // namespace ostrel::kelvo::assets
