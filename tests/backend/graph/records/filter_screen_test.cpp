// The filter base's pass-through defaults, and the screen implementation object.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "backend/device/resource_handles.h"
#include "backend/graph/screen_impl.h"
#include "backend/pass_base/camera.h"
#include "backend/pass_base/filter.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;

// Overrides init alone, so process and graph_target run as the base class defines them.
class InitOnlyFilter : public Filter {
public:
  void init(std::unique_ptr<IFilterCommon>&&) override {}
};

// Makes a texture handle without a device, named after its id: 1 gives "t1". Each call returns a
// new object, even for an id used before.
std::shared_ptr<Texture> texture(std::uint32_t id) { return std::make_shared<Texture>(id, "t" + std::to_string(id)); }

TEST(FilterBase, ProcessPassesItsInputThrough) {
  // Covers a target with no attachments, one with colour only, and one with three colours and a
  // depth texture.
  const std::vector<Filter::PassTarget> inputs = {
      {},
      {{texture(1)}, {}},
      {{texture(2), texture(3), texture(4)}, texture(5)},
  };
  InitOnlyFilter filter;
  const Camera camera;
  const Screen screen; // not read by the base
  for (const auto& input : inputs) {
    const Filter::PassTarget out = filter.process(camera, screen, input);
    // Shared pointers compare by address, so the output has to hold the very same textures in the
    // same order.
    EXPECT_EQ(out.color, input.color);
    EXPECT_EQ(out.depth, input.depth);
  }
}

TEST(FilterBase, GraphTargetIsTheGivenTarget) {
  RenderGraphTarget target;
  target.id = 9;
  target.colours = {{3, "colour"}, {4, "normals"}};
  target.depth = ResourceToken{5, "depth"};
  target.tokens = {{3, "colour"}};
  InitOnlyFilter filter;
  Camera wide;
  wide.dimension = {1920, 1080};
  Screen window;
  window.kind = 1;
  // A default camera with no input is paired against a wide camera with colour and depth textures.
  // Both runs have to return the same target, so neither argument may influence it.
  for (const auto& [camera, input] :
       {std::pair{Camera{}, Filter::PassTarget{}}, std::pair{wide, Filter::PassTarget{{texture(1)}, texture(2)}}}) {
    const RenderGraphTarget out = filter.graph_target(camera, window, input, target);
    EXPECT_EQ(out.id, 9u);
    // Asserted because element 1 is read next.
    ASSERT_EQ(out.colours.size(), 2u);
    EXPECT_EQ(out.colours[1].id, 4u);
    EXPECT_EQ(out.colours[1].name, "normals");
    ASSERT_TRUE(out.depth.has_value());
    EXPECT_EQ(out.depth->name, "depth");
    ASSERT_EQ(out.tokens.size(), 1u);
  }
}

TEST(ScreenImpl, NewScreenHoldsNothing) {
  screen::ImplRef impl;
  EXPECT_FALSE(impl.title.has_value());
  EXPECT_FALSE(impl.icon.has_value());
  EXPECT_EQ(impl.get_texture(), nullptr);
  EXPECT_FALSE(impl.get_visibility());
  EXPECT_EQ(impl.get_surface(), nullptr);
  EXPECT_FALSE(impl.surface_callback_pending);
  EXPECT_TRUE(impl.filters().empty());
}

TEST(ScreenImpl, KeepsACopyOfTitleAndIcon) {
  utils::Image icon;
  icon.data = {1, 2, 3, 4};
  screen::ImplRef with_icon("Screen 3", icon);
  // Changes the caller's image after construction. The stored icon still begins with 1, so the
  // pixels are not shared.
  icon.data[0] = 99;
  ASSERT_TRUE(with_icon.icon.has_value());
  EXPECT_EQ(with_icon.icon->data, (std::vector<unsigned char>{1, 2, 3, 4}));
  EXPECT_EQ(with_icon.title, "Screen 3");

  screen::ImplRef titled("Main");
  EXPECT_EQ(titled.title, "Main");
  EXPECT_FALSE(titled.icon.has_value());
}

TEST(ScreenImpl, EmptyTextureOrCallbackKeepsTheStoredOne) {
  screen::ImplRef impl;
  Screen record;
  record.id = 4;
  // The record forwards to this object, so the checks can read the result through either one.
  record.impl = &impl;
  int first_calls = 0;
  const auto first = texture(1);
  record.set_texture(first, [&] { ++first_calls; });
  EXPECT_EQ(record.get_texture(), first);

  // An empty argument means "leave as is", so this call replaces neither the texture nor the
  // callback.
  record.set_texture(nullptr, {});
  EXPECT_EQ(record.get_texture(), first);
  ASSERT_TRUE(impl.texture_callback);
  impl.texture_callback();
  // The count reaches 1 through the direct call above alone, so set_texture stores the callback
  // without running it.
  EXPECT_EQ(first_calls, 1);

  const auto second = texture(2);
  // Texture and callback are updated independently: this replaces the texture and leaves the
  // callback.
  record.set_texture(second, {});
  EXPECT_EQ(record.get_texture(), second);
  ASSERT_TRUE(impl.texture_callback); // still the first callback
}

TEST(ScreenImpl, OnlyTheLatestSurfaceCallbackIsPending) {
  screen::ImplRef impl;
  Screen record;
  record.impl = &impl;
  std::vector<int> calls;
  record.set_surface_callback([&](ISurfaceContext*) { calls.push_back(1); });
  // Replaces the callback set just before; the two are not queued.
  record.set_surface_callback([&](ISurfaceContext*) { calls.push_back(2); });
  EXPECT_TRUE(impl.surface_callback_pending);
  EXPECT_TRUE(calls.empty()); // nothing runs before a surface exists
  // Called by hand with a null context, which these callbacks ignore. Only 2 is recorded, so the
  // first callback was dropped.
  impl.surface_callback(nullptr);
  EXPECT_EQ(calls, std::vector<int>{2});
}

TEST(ScreenImpl, VisibilityAndFiltersThroughTheRecord) {
  screen::ImplRef impl;
  Screen record;
  record.impl = &impl;
  record.set_visibility(true);
  EXPECT_TRUE(record.get_visibility());

  // These are locals, so the screen must not delete them; it keeps plain pointers in the order
  // they were pushed.
  InitOnlyFilter a, b;
  EXPECT_EQ(impl.push_filter(&a), &a);
  impl.push_filter(&b);
  const Screen::IImplRef& view = impl;
  EXPECT_EQ(view.filters(), (std::vector<Filter*>{&a, &b}));
}

} // namespace
