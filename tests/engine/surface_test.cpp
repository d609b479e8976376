/*
 * Checks the primary flag of surface components, its JSON form, and the drag input time that a
 * surface reads and writes through other objects. Setting the flag on one surface takes it from
 * the others in the same scene. The drag input goes from the surface to the video player component
 * on the same object, then to the player's media source and its input handler. The fakes in the
 * middle supply the last links of that chain, so a test can break it at different points.
 */
#include <gtest/gtest.h>

#include "engine/scene.h"
#include "engine/surf_comp_serializer.h"
#include "engine/surface_component.h"
#include "engine/video_player_component.h"
#include "fake_media.h"
#include "frames/media_interfaces.h"
#include "tests/engine/fake_renderer.h"

namespace ostrel::kelvo {
namespace {

using engine::Scene;

struct Surfaces {
  Scene scene{{}};
  std::vector<std::shared_ptr<SurfaceComponent>> surfaces;
  // The first object becomes a root and the rest its children, so clearing the flag elsewhere has
  // to reach through the tree and not just the root list.
  explicit Surfaces(int n) {
    for (int i = 0; i < n; ++i) {
      auto object = scene.create_obj();
      scene.add_obj(object, i == 0 ? nullptr : scene.root_objects().front());
      surfaces.push_back(std::make_shared<SurfaceComponent>());
      object->add_component(surfaces.back());
    }
  }
  std::vector<bool> flags() const {
    std::vector<bool> out;
    for (const auto& s : surfaces) {
      out.push_back(s->is_primary());
    }
    return out;
  }
};

TEST(SurfaceComponent, OnePrimaryPerScene) {
  Surfaces s(3);
  s.surfaces[0]->set_primary(true);
  s.surfaces[1]->set_primary(true);
  EXPECT_EQ(s.flags(), (std::vector<bool>{false, true, false}));
  s.surfaces[1]->set_primary(true);
  EXPECT_EQ(s.flags(), (std::vector<bool>{false, true, false}));

  // Belongs to no object and so to no scene, which lets it become primary without taking the flag
  // from the surfaces above.
  SurfaceComponent loose;
  loose.set_primary(true);
  EXPECT_TRUE(loose.is_primary());
  EXPECT_TRUE(s.surfaces[1]->is_primary());
}

TEST(SurfaceComponent, TwoLoadedPrimariesResolveOnAThird) {
  SurfCompSerializer serializer;
  Scene scene({});
  // Loading sets the flag before the surface is in a scene, so two primaries can end up side by
  // side.
  std::vector<std::shared_ptr<SurfaceComponent>> surfaces{serializer.deserialize_typed({{"is_primary", true}}),
                                                          serializer.deserialize_typed({{"is_primary", true}}),
                                                          std::make_shared<SurfaceComponent>()};
  for (const auto& surface : surfaces) {
    auto object = scene.create_obj();
    scene.add_obj(object, nullptr);
    object->add_component(surface);
  }
  // The surface is already primary, so the call changes nothing and the second one keeps its flag.
  // Only a surface that was not primary, like the third below, clears the others.
  surfaces[0]->set_primary(true);
  EXPECT_TRUE(surfaces[0]->is_primary());
  EXPECT_TRUE(surfaces[1]->is_primary());
  surfaces[2]->set_primary(true);
  EXPECT_FALSE(surfaces[0]->is_primary());
  EXPECT_FALSE(surfaces[1]->is_primary());
  EXPECT_TRUE(surfaces[2]->is_primary());
}

// Remembers the last time set and starts at 25 ms, the value that the drag test expects to read
// first.
struct FakeInput : m_inter::Iinput {
  bool mouse_input(int, int, int, int) override { return false; }
  bool key_input(int) override { return false; }
  std::chrono::milliseconds get_response_time() override { return time; }
  void set_response_time(std::chrono::milliseconds t) override { time = t; }
  std::chrono::milliseconds time{25};
};

struct InputSource : test::FakeInputSource {
  // Points into this object, so the handler is valid only as long as the source lives.
  std::optional<m_inter::Iinput*> input_handler() override { return &input; }
  FakeInput input;
};

struct FileSource : test::FakeMediaSource {};

struct SourcePlayer : test::FakeMediaPlayer {
  // The player itself owns the source, so the weak pointer stays valid until the source is
  // replaced.
  std::weak_ptr<media::IMediaSource> get_media_source() override { return source; }
  std::shared_ptr<media::IMediaSource> source;
};

TEST(SurfaceComponent, DragInputFollowsTheChain) {
  test::FakeBackendScope backend;
  Scene scene({});
  auto object = scene.create_obj();
  auto surface = std::make_shared<SurfaceComponent>();
  object->add_component(surface);
  EXPECT_FALSE(surface->get_drag_input());

  auto player = std::make_shared<SourcePlayer>();
  object->add_component(std::make_shared<engine::VideoPlayerComponent>(player));
  player->source = std::make_shared<FileSource>();
  EXPECT_FALSE(surface->get_drag_input());
  // With no input handler behind the source there is nothing to set, and the call just has to
  // return.
  surface->set_drag_input(std::chrono::milliseconds(5));

  auto input_source = std::make_shared<InputSource>();
  // Swapped after the surface has already been read, so the chain has to be followed again on each
  // call.
  player->source = input_source;
  EXPECT_EQ(surface->get_drag_input(), std::chrono::milliseconds(25));
  surface->set_drag_input(std::chrono::milliseconds(40));
  EXPECT_EQ(input_source->input.time, std::chrono::milliseconds(40));
}

TEST(SurfCompSerializer, ReadsAndWritesThePrimaryFlag) {
  SurfCompSerializer serializer;
  EXPECT_EQ(serializer.name(), "Surface");
  SurfaceComponent primary;
  primary.set_primary(true);
  EXPECT_EQ(serializer.serialize(primary), nlohmann::json({{"is_primary", true}}));

  // A missing key, and even a value that is no object at all, loads as not primary. A key that is
  // present with the wrong type throws, as checked below.
  for (const auto& value : {nlohmann::json::object(), nlohmann::json(3), nlohmann::json::array()}) {
    auto [type, component] = serializer.deserialize(value);
    EXPECT_EQ(type, std::type_index(typeid(SurfaceComponent)));
    EXPECT_FALSE(std::static_pointer_cast<SurfaceComponent>(component)->is_primary()) << value.dump();
  }
  try {
    serializer.deserialize({{"is_primary", 1}});
    FAIL() << "no type error";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_EQ(e.id, 302);
    // Looks for part of the message only, which leaves the library's prefix and the name of the
    // actual type open.
    EXPECT_NE(std::string(e.what()).find("type must be boolean, but is "), std::string::npos);
  }
}

} // namespace
} // namespace ostrel::kelvo
