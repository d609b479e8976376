/*
 * Ties each component or task type to the serializer that handles it, handing over the stores that
 * serializer works with. Two small adapters are defined here, for graphics and surface components.
 * Components, tasks and surfaces are registered by separate functions, so each can be called on
 * its own.
 */
#include "app/workspace/components/serializer_registry.h"

#include "app/workspace/components/action_serializers.h"
#include "app/workspace/components/media_serializers.h"
#include "app/workspace/components/renderer_serializers.h"
#include "app/workspace/components/task_serializers.h"
#include "app/workspace/components/transform_serializers.h"
#include "engine/graphics_component.h"
#include "engine/surf_comp_serializer.h"

namespace ostrel::kelvo {

namespace {

// The data marks the object as drawn and carries nothing else; it is not read.
class GraphicsLoaderSaver : public ITemplateSerializer<engine::GraphicsComponent> {
public:
  GraphicsLoaderSaver() : ITemplateSerializer("Graphics") {}
  nlohmann::json save(const std::shared_ptr<engine::GraphicsComponent>&) override { return {{"Graphics", true}}; }
  // Any data is accepted, even null, since the component's presence is all that counts.
  std::shared_ptr<engine::GraphicsComponent> load(const nlohmann::json&) override {
    return std::make_shared<engine::GraphicsComponent>();
  }
};

// The engine's surface serializer, which cannot see the workspace's
// interfaces, behind them.
class SurfaceLoaderSaver : public ITemplateSerializer<SurfaceComponent> {
public:
  // The base is constructed before surface_ exists, so the name is taken from a temporary
  // serializer instead of the member.
  SurfaceLoaderSaver() : ITemplateSerializer(SurfCompSerializer().name()) {}
  nlohmann::json save(const std::shared_ptr<SurfaceComponent>& component) override {
    // The component is dereferenced unchecked, so it must not be null.
    return surface_.serialize_typed(*component);
  }
  std::shared_ptr<SurfaceComponent> load(const nlohmann::json& data) override {
    return surface_.deserialize_typed(data);
  }

private:
  SurfCompSerializer surface_;
};

// Component must be named by the caller because it appears only in the typeid key and cannot be
// deduced. Perfect forwarding keeps stores as references, so the serializer binds to the caller's
// store and not to a copy.
template <class Serializer, class Component, typename... Args> void add(ICompSerializerQuery& query, Args&&... args) {
  query.add_serializer(std::make_unique<Serializer>(std::forward<Args>(args)...), typeid(Component));
}

} // namespace

void register_component_serializers(const SerializerContext& context) {
  ICompSerializerQuery& query = context.components;
  add<TranslationLoaderSaver, engine::TranslationComponent>(query);
  add<GraphicsLoaderSaver, engine::GraphicsComponent>(query);
  add<MeshLoaderSaver, engine::MeshComponent>(query, context.meshes);
  add<MaterialLoaderSaver, engine::MaterialComponent>(query, context.materials);
  add<LightLoaderSaver, engine::LightComponent>(query);
  add<SkyBoxLoaderSaver, engine::SkyboxComponent>(query, context.textures);
  add<VideoCompLoadSave, engine::VideoPlayerComponent>(query, context.players, context.textures);
  add<CameraCompLoadSave, engine::CameraComponent>(query);
  add<ScreenCompLoadSave, engine::ScreenComponent>(query, context.textures);
  // The task store is a shared pointer, so this serializer shares its ownership, unlike the stores
  // passed by reference above.
  add<ActionCompLoadSave, engine::ActionComponent>(query, context.tasks);
  add<ActionSeqCompLoadSave, engine::ActionSeqComponent>(query);
}

void register_task_serializers(ITaskStore& tasks) {
  // Here the type key comes first and the serializer second, the reverse of the component query.
  tasks.add_serializer(typeid(TranslationTask), std::make_unique<TranslationTaskLoader>());
  tasks.add_serializer(typeid(engine::AnimationTask), std::make_unique<AnimationTaskLoader>());
}

void register_surface_serializer(ICompSerializerQuery& components) {
  add<SurfaceLoaderSaver, SurfaceComponent>(components);
}

} // namespace ostrel::kelvo
