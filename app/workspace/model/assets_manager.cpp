/*
 * Builds the asset stores in dependency order and hands them out by reference, along with the
 * media registry's parts and the filter service. The constructor packs the material provider, the
 * workspace operations and the media registry into one StoreContext, from which the sampler,
 * material, player and streamer stores are made. The accessors go straight through impl_, so a
 * reference to a store is valid until the destructor resets it.
 */
#include "app/workspace/model/assets_manager.h"

#include "base/logger.h"

namespace ostrel::kelvo::assets {

// Members go in reverse order: streamers and players stop first, the texture store goes last.
struct AssetsManager::Impl {
  // In the initializer `materials` is the parameter, not the store member of that name, while
  // `*operations` is the member just filled from operations_. So operations_ must not be null, and
  // operations must stay declared before context.
  Impl(MaterialProvider& materials, std::unique_ptr<IWorkspaceMaterials> operations_, MediaAssets& media,
       IVideoFilterService& video_filters_)
      : video_filters(video_filters_), operations(std::move(operations_)), context{materials, *operations, media} {}

  IVideoFilterService& video_filters;
  std::unique_ptr<IWorkspaceMaterials> operations;
  StoreContext context;
  std::unique_ptr<ITextureStore> textures = std::make_unique<TextureStore>();
  std::unique_ptr<ISamplerStore> samplers = std::make_unique<SamplerStore>(context);
  std::unique_ptr<IMaterialStore> materials = std::make_unique<MaterialStore>(context);
  std::unique_ptr<IMeshStore> meshes = std::make_unique<MeshStore>();
  PlayerStore players{context};
  StreamerStore streamers{context};
};

AssetsManager::AssetsManager(MaterialProvider& materials, std::unique_ptr<IWorkspaceMaterials> operations,
                             MediaAssets& media, IVideoFilterService& video_filters)
    : impl_(std::make_unique<Impl>(materials, std::move(operations), media, video_filters)) {}

AssetsManager::~AssetsManager() {
  utils::get_logger()->debug("Deleting Assets Manager");
  // reset() empties impl_ before it deletes the Impl, so nothing that runs during the teardown may
  // call the accessors.
  impl_.reset();
}

ITextureStore& AssetsManager::get_texture_store() { return *impl_->textures; }
ISamplerStore& AssetsManager::get_sampler_store() { return *impl_->samplers; }
IMaterialStore& AssetsManager::get_material_store() { return *impl_->materials; }
IMeshStore& AssetsManager::get_mesh_store() { return *impl_->meshes; }
IPlayerStore& AssetsManager::get_player_store() { return impl_->players; }
IStreamerStore& AssetsManager::get_streamer_store() { return impl_->streamers; }

Sources& AssetsManager::get_media_sources() { return impl_->context.media.sources(); }
Sinks& AssetsManager::get_media_sinks() { return impl_->context.media.sinks(); }
std::vector<std::unique_ptr<ISourceCreator>>& AssetsManager::get_source_creators() {
  return impl_->context.media.source_creators();
}
std::vector<std::unique_ptr<ISinkCreator>>& AssetsManager::get_sink_creators() {
  return impl_->context.media.sink_creators();
}
IVideoFilterService& AssetsManager::get_video_filter_service() { return impl_->video_filters; }

} // namespace ostrel::kelvo::assets
