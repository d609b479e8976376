#pragma once
// The editor's single entry to its assets: the six asset stores, plus the
// media registry's sources, sinks and creators and the video-filter service.
//
// Thread rules: main thread only; no locks.

#include <memory>
#include <vector>

#include "app/media_assets/media_assets.h"
#include "app/workspace/model/asset_stores.h"
#include "app/workspace/store/video_filter_parser_manager.h"

namespace ostrel::kelvo::assets {

class AssetsManager {
public:
  // Only `operations` is owned; the rest must outlive the manager.
  AssetsManager(MaterialProvider& materials, std::unique_ptr<IWorkspaceMaterials> operations, MediaAssets& media,
                IVideoFilterService& video_filters);
  // Stops every media streamer, then every player, while the registry still exists.
  ~AssetsManager();
  AssetsManager(const AssetsManager&) = delete;
  AssetsManager& operator=(const AssetsManager&) = delete;

  ITextureStore& get_texture_store();
  ISamplerStore& get_sampler_store();
  IMaterialStore& get_material_store();
  IMeshStore& get_mesh_store();
  IPlayerStore& get_player_store();
  IStreamerStore& get_streamer_store();

  Sources& get_media_sources();
  Sinks& get_media_sinks();
  std::vector<std::unique_ptr<ISourceCreator>>& get_source_creators();
  std::vector<std::unique_ptr<ISinkCreator>>& get_sink_creators();
  IVideoFilterService& get_video_filter_service();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace ostrel::kelvo::assets
