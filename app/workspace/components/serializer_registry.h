#pragma once
// Registration of the workspace's component and task serializers.

#include <memory>

#include "app/media_assets/media_assets.h"
#include "app/workspace/store/action_task_store.h"
#include "app/workspace/store/component_store.h"
#include "app/workspace/store/device_stores.h"

namespace ostrel::kelvo {

// What the serializers refer to; the workspace manager owns all of it, and it
// outlives the serializers.
struct SerializerContext {
  ComponentStore& components;
  std::shared_ptr<ActionTaskStore> tasks;
  MeshStore& meshes;
  TextureStore& textures;
  MaterialStore& materials;
  // The media-asset registry's player list, which video components are saved against.
  const Players& players;
};

// Registers the eleven component serializers with `context.components`, in the order
// "Translation", "Graphics", "Mesh", "Material", "Light", "SkyBox", "VideoSource",
// "Camera", "Screen", "Action", "ActionSeq". A class that already has a serializer keeps it.
void register_component_serializers(const SerializerContext& context);

// Registers "Translation" for TranslationTask and "Animation" for engine::AnimationTask.
void register_task_serializers(ITaskStore& tasks);

// Registers "Surface" for SurfaceComponent (the engine's surface serializer behind the
// workspace interface); the application back end calls it after register_component_serializers.
void register_surface_serializer(ICompSerializerQuery& components);

} // namespace ostrel::kelvo
