/*
 * Lets engine code run against in-memory services and leaves what it did in public fields for a
 * test to read. The object services create records in maps and hand out references into them;
 * screens and pipes also get a separately owned object that their record points at. FakeRenderer
 * gathers these services and appends each push to one list while recording is on. FakeBackendScope
 * installs such a renderer in the global backend slot, keeps a plain pointer to it for the test,
 * and resets the slot when it ends.
 */
#pragma once
// A recording stand-in for the renderer: object services over plain maps, and every frame push
// written down in order. With recording off it is the null renderer of the benchmarks.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/graph/backend.h"
#include "frames/media_interfaces.h"

namespace ostrel::test {

// Records of one kind under ids from 1, as the renderer hands them out.
template <class Base, class T, class Stored = T> class FakeServiceOf : public Base {
public:
  using typename Base::ConstRef;
  using typename Base::Ref;

  // An erased id is not handed out again, because erase leaves next_id alone: after creating 1 and
  // 2 and erasing 2, the next id is 3.
  backend::ObjCreateResult<T> create() override {
    const std::uint32_t id = ++next_id;
    // Map nodes do not move, so the reference handed out stays valid while other records come and
    // go, until this id is erased.
    Stored& record = records[id];
    prepare(record, id);
    return {id, record};
  }
  // An unknown id throws before the count goes up, so erase_count holds successful erasures only,
  // and erasing the same id twice throws the second time.
  void erase(const std::uint32_t& id) override {
    auto found = records.find(id);
    if (found == records.end()) {
      throw std::out_of_range("invalid map<K, T> key");
    }
    ++erase_count;
    records.erase(found);
  }
  // Unlike erase, a lookup treats an unknown id as a normal case and answers with an empty Ref.
  Ref get(const std::uint32_t& id) override {
    auto found = records.find(id);
    return found == records.end() ? Ref{} : Ref{found->second};
  }
  ConstRef get(const std::uint32_t& id) const override {
    auto found = records.find(id);
    return found == records.end() ? ConstRef{} : ConstRef{found->second};
  }

  std::map<std::uint32_t, Stored> records;
  std::uint32_t next_id = 0;
  int erase_count = 0;

protected:
  // Called by create on the fresh record before anyone else sees it. The requires test lets a
  // Stored type without an id member compile; such a record stays as constructed.
  virtual void prepare(Stored& record, std::uint32_t id) {
    if constexpr (requires { record.id; }) {
      record.id = id;
    }
  }
};

template <class T> using FakeService = FakeServiceOf<backend::IObjService<T>, T>;

class FakeScreenImpl : public backend::Screen::IImplRef {
public:
  // Keeps the bare pointer and never deletes it, so the filter's owner must keep it alive for as
  // long as the list is used.
  backend::Filter* push_filter(backend::Filter* filter) override {
    filter_list.push_back(filter);
    return filter;
  }
  std::vector<backend::Filter*>& filters() override { return filter_list; }
  const std::vector<backend::Filter*>& filters() const override { return filter_list; }
  bool get_visibility() const override { return visible; }
  void set_visibility(bool value) override { visible = value; }
  // The callback is neither stored nor called; only the texture can be read back.
  void set_texture(const std::shared_ptr<backend::Texture>& value, const std::function<void()>&) override {
    texture = value;
  }
  std::shared_ptr<backend::Texture> get_texture() const override { return texture; }
  void set_surface_callback(const std::function<void(backend::ISurfaceContext*)>&) override {}
  backend::ISurfaceContext* get_surface() const override { return nullptr; }

  std::vector<backend::Filter*> filter_list;
  bool visible = false;
  std::shared_ptr<backend::Texture> texture;
  std::string title;
};

class FakeScreenService : public FakeServiceOf<backend::screen_::IScreenService, backend::Screen> {
public:
  using FakeServiceOf::create;
  backend::ObjCreateResult<backend::Screen> create(std::string_view title, const utils::Image&) override {
    return create(title);
  }
  // The plain create has to run first: through prepare it makes the impl that the title is then
  // written to. The using declaration keeps that overload visible beside the two declared here.
  backend::ObjCreateResult<backend::Screen> create(std::string_view title) override {
    auto created = create();
    impls[created.id]->title = std::string(title);
    return created;
  }
  // Owns the objects that the records' impl pointers refer to. Erasing a screen removes its record
  // only, so its impl can still be read here.
  std::map<std::uint32_t, std::unique_ptr<FakeScreenImpl>> impls;

protected:
  // Replaces the base hook, so it has to set the id itself as well as attach the impl.
  void prepare(backend::Screen& record, std::uint32_t id) override {
    record.id = id;
    auto& impl = impls[id];
    impl = std::make_unique<FakeScreenImpl>();
    record.impl = impl.get();
  }
};

class FakePipeData : public backend::TransformPipe::IDataRef {
public:
  void set_camera(const backend::Camera& camera) override { camera_id = camera.id; }
  void set_screen(const backend::Screen& screen) override { screen_id = screen.id; }
  std::uint32_t get_camera_id() const override { return camera_id; }
  std::uint32_t get_screen_id() const override { return screen_id; }
  void add_filter(std::unique_ptr<backend::Filter>&& filter) override {
    std::lock_guard lock(mutex);
    chain.push_back(std::move(filter));
  }
  // An index past the end is clamped to an append: with two filters in the chain, index 5 inserts
  // at position 2, while index 0 puts the filter first.
  void insert_filter(std::unique_ptr<backend::Filter>&& filter, std::uint32_t index) override {
    std::lock_guard lock(mutex);
    chain.insert(chain.begin() + std::min<std::size_t>(index, chain.size()), std::move(filter));
  }
  std::vector<backend::Filter*> get_filters() override { return snapshot(); }
  std::vector<backend::Filter*> get_filters() const override { return snapshot(); }
  // Ownership of the whole chain passes to the caller and an empty chain stays behind, so a second
  // call returns nothing. Pointers from an earlier get_filters last only as long as the caller
  // keeps the result.
  std::vector<std::unique_ptr<backend::Filter>> take_filters() override {
    std::lock_guard lock(mutex);
    return std::exchange(chain, {});
  }

  std::uint32_t camera_id = 0;
  std::uint32_t screen_id = 0;

private:
  // The lock covers the copying of the pointers, not their later use; the filters themselves still
  // belong to chain.
  std::vector<backend::Filter*> snapshot() const {
    std::lock_guard lock(mutex);
    std::vector<backend::Filter*> out;
    for (const auto& filter : chain) {
      out.push_back(filter.get());
    }
    return out;
  }
  mutable std::mutex mutex; // guards chain
  std::vector<std::unique_ptr<backend::Filter>> chain;
};

class FakePipeService : public FakeService<backend::TransformPipe> {
public:
  std::map<std::uint32_t, std::unique_ptr<FakePipeData>> data;

protected:
  void prepare(backend::TransformPipe& record, std::uint32_t id) override {
    record.id = id;
    auto& pipe = data[id];
    pipe = std::make_unique<FakePipeData>();
    record.data = pipe.get();
  }
};

class FakeVideoPlayer : public backend::IVideoPlayer {
public:
  // Returns null and leaves the texture field alone, so get_texture has something to return only
  // after set_texture.
  std::shared_ptr<backend::Texture> allocate_texture() override { return {}; }
  void set_texture(const std::shared_ptr<backend::Texture>& value) override { texture = value; }
  std::shared_ptr<backend::Texture> get_texture() override { return texture; }
  void set_texture_update(bool value) override { update = value; }
  bool get_texture_update() override { return update; }
  std::shared_ptr<media::IMediaPlayer> get_media_player() override { return player; }
  void set_media_player(const std::shared_ptr<media::IMediaPlayer>& value) override { player = value; }

  std::shared_ptr<backend::Texture> texture;
  bool update = false;
  std::shared_ptr<media::IMediaPlayer> player;
};

using FakePlayerService =
    FakeServiceOf<backend::IObjService<backend::IVideoPlayer>, backend::IVideoPlayer, FakeVideoPlayer>;

// One frame push, as the renderer received it.
struct Push {
  enum Kind { material_push, instance_push, skeleton_push, mesh_push };
  // Tells which other field is filled: material_id, instance or mesh. A skeleton push fills none,
  // so it shows only that a skeleton was set and where in the order.
  Kind kind;
  std::uint32_t material_id = 0;
  backend::Instance instance{};
  // Not owned, so it serves to compare identity; the mesh may be gone by the time the list is
  // read.
  const backend::MeshWrapper* mesh = nullptr;
};

class FakeRenderer : public backend::Renderer {
public:
  // Turning recording off silences the push list only; services, pick requests and the frame count
  // work as before.
  explicit FakeRenderer(bool recording_ = true) : recording(recording_) {}

  backend::IObjService<backend::Camera>& camera_service() override { return cameras; }
  backend::IObjService<backend::Light>& light_service() override { return lights; }
  backend::screen_::IScreenService& screen_service() override { return screens; }
  backend::IObjService<backend::TransformPipe>& pipe_service() override { return pipes; }
  backend::IObjService<backend::IVideoPlayer>& video_player_service() override { return players; }

  void push_material(const backend::Material& material) override {
    if (recording) {
      pushes.push_back({Push::material_push, static_cast<std::uint32_t>(material.id)});
    }
  }
  void push_instance(const backend::Instance& instance) override {
    if (recording) {
      // The instance is copied, so changes the caller makes afterwards do not reach the record.
      pushes.push_back({Push::instance_push, 0, instance});
    }
  }
  void push_mesh(const std::shared_ptr<backend::MeshWrapper>& mesh) override {
    if (recording) {
      pushes.push_back({Push::mesh_push, 0, {}, mesh.get()});
    }
  }
  void set_skeleton(const backend::Skeleton&) override {
    if (recording) {
      pushes.push_back({Push::skeleton_push});
    }
  }
  // Keeps the request; a later one replaces it, as the renderer does.
  void request_pick(const backend::Camera& camera, const utils::ImgSize&, const std::array<float, 2>& point,
                    PickCallback callback) override {
    pick_camera = camera.id;
    pick_point = point;
    // Nothing here calls it, render included; a test answers the pick by invoking pick_callback
    // itself.
    pick_callback = std::move(callback);
  }
  // Leaves pushes as it is, so the list runs on across frames until a test clears it.
  void render() override { ++frames; }
  // Each call returns the same member, so a second call changes the texture seen through the first
  // pointer.
  backend::EnvBox* create_skybox_texture(const std::shared_ptr<backend::Texture>& texture) override {
    sky.texture = texture;
    return &sky;
  }

  bool recording;
  FakeService<backend::Camera> cameras;
  FakeService<backend::Light> lights;
  FakeScreenService screens;
  FakePipeService pipes;
  FakePlayerService players;
  std::vector<Push> pushes;
  int frames = 0;
  std::uint32_t pick_camera = 0;
  std::array<float, 2> pick_point{};
  PickCallback pick_callback;
  backend::EnvBox sky;
};

// Puts a fake renderer into the backend slot for the scope's lifetime.
class FakeBackendScope {
public:
  explicit FakeBackendScope(bool recording = true) {
    auto renderer = std::make_unique<FakeRenderer>(recording);
    // Taken before the move empties the local pointer. The move does not relocate the renderer, so
    // fake_ stays good while the backend holds it.
    fake_ = renderer.get();
    backend::set_backend(std::make_unique<backend::Backend>(std::move(renderer)));
  }
  FakeBackendScope(const FakeBackendScope&) = delete;
  FakeBackendScope& operator=(const FakeBackendScope&) = delete;
  ~FakeBackendScope() { backend::reset_backend(); }

  FakeRenderer& renderer() { return *fake_; }

private:
  FakeRenderer* fake_;
};

} // namespace ostrel::test
