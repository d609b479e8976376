// Pipe data and the resources each of its filters receives, on a real device.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/device/device_context.h"
#include "backend/device/device_dx11.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/pipe_filter_common.h"
#include "backend/graph/shader_resources.h"
#include "backend/graph/transform_pipe_data.h"
#include "backend/pass_base/mesh_wrapper.h"

namespace {

using namespace ostrel;
using namespace ostrel::backend;

// Keeps what init hands it and writes its name into `log` when destroyed.
class NamedFilter : public Filter {
public:
  // The log is borrowed, so the vector has to outlive the filter. With the default null pointer
  // the destructor records nothing.
  NamedFilter(std::string name_, std::vector<std::string>* log_ = nullptr) : name(std::move(name_)), log(log_) {}
  ~NamedFilter() override {
    if (log) {
      log->push_back(name);
    }
  }
  // Takes ownership of the resources so a test can inspect them after the filter has joined a
  // pipe. Until this call `common` is null.
  void init(std::unique_ptr<IFilterCommon>&& given) override { common = std::move(given); }

  std::string name;
  std::vector<std::string>* log;
  std::unique_ptr<IFilterCommon> common;
};

// Offers one entry, "Flat", whose shader handle has id 7. The store test looks up both values, so
// they have to change together.
class OneShaderLoader : public shader_loader::IShaderLoader {
public:
  std::vector<shader_loader::ShaderEntry> get_all() const override {
    return {{"Flat", std::make_shared<Shader>(7), {}}};
  }
};

class PipeTest : public ::testing::Test {
protected:
  // Each test gets its own device, so no meshes carry over from one test to the next.
  void SetUp() override { device = std::make_unique<DeviceDX11>(); }
  // Objects local to a test body are gone by now, so a DataRef built on the device is destroyed
  // while the device still exists.
  void TearDown() override { device.reset(); }

  // The cast is unchecked. It holds because these tests put only NamedFilter objects into a pipe;
  // another filter type here would be undefined behaviour.
  std::vector<std::string> names(const std::vector<Filter*>& filters) {
    std::vector<std::string> out;
    for (Filter* f : filters) {
      out.push_back(static_cast<NamedFilter*>(f)->name);
    }
    return out;
  }

  std::unique_ptr<DeviceDX11> device;
};

TEST_F(PipeTest, BindsCameraAndScreenByIdAndRebinds) {
  transform_pipe::DataRef data(*device, {}, {});
  // The pipe is given a pointer to `data`, so `data` is declared first and is destroyed after it.
  TransformPipe pipe{5, &data};
  EXPECT_EQ(pipe.get_camera_id(), 0u);
  EXPECT_EQ(pipe.get_screen_id(), 0u);
  Camera camera;
  camera.id = 3;
  Screen screen;
  screen.id = 2;
  pipe.set_camera(camera);
  pipe.set_screen(screen);
  EXPECT_EQ(pipe.get_camera_id(), 3u);
  EXPECT_EQ(pipe.get_screen_id(), 2u);
  camera.id = 8;
  // A second bind replaces the first: the reported camera id goes from 3 to 8.
  pipe.set_camera(camera);
  EXPECT_EQ(pipe.get_camera_id(), 8u);
  // Binding cameras and screens leaves the pipe's own id at 5.
  EXPECT_EQ(pipe.get_id(), 5u);
}

TEST_F(PipeTest, AddFilterAppendsInOrder) {
  transform_pipe::DataRef data(*device, {}, {});
  EXPECT_TRUE(data.get_filters().empty());
  data.add_filter(std::make_unique<NamedFilter>("a"));
  data.add_filter(std::make_unique<NamedFilter>("b"));
  // Reads through the const interface, so that accessor has to show the filters added through the
  // concrete object.
  const TransformPipe::IDataRef& view = data;
  EXPECT_EQ(names(view.get_filters()), (std::vector<std::string>{"a", "b"}));
}

// The index has to name a filter already in the chain. With two filters, 0 and 1 are accepted and
// 2 is refused, and an empty chain refuses even 0. Appending is the job of add_filter.
TEST_F(PipeTest, InsertFilterGoesBeforeTheIndexAndRefusesTheEnd) {
  struct Case {
    std::vector<std::string> chain;
    std::uint32_t index;
    std::vector<std::string> after; // empty: refused
  };
  const Case cases[] = {
      {{"a", "b"}, 0, {"new", "a", "b"}},
      {{"a", "b"}, 1, {"a", "new", "b"}},
      {{"a", "b"}, 2, {}},
      {{"a", "b"}, 7, {}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " of " + std::to_string(c.chain.size()));
    transform_pipe::DataRef data(*device, {}, {});
    for (const auto& name : c.chain) {
      data.add_filter(std::make_unique<NamedFilter>(name));
    }
    auto filter = std::make_unique<NamedFilter>("new");
    // An empty `after` can stand for refusal because an accepted insert leaves at least the new
    // filter in the chain.
    if (c.after.empty()) {
      try {
        data.insert_filter(std::move(filter), c.index);
        // This records a failure without leaving the test, so the chain is still compared
        // afterwards.
        ADD_FAILURE() << "no exception";
      } catch (const std::invalid_argument& e) {
        // The text is compared in full, so the exact spelling of the message is part of the check.
        EXPECT_STREQ(e.what(), "Insert Filter Index > Fiters Size");
      }
      // A refused insert leaves the chain as it was, with the same filters in the same order.
      EXPECT_EQ(names(data.get_filters()), c.chain);
    } else {
      data.insert_filter(std::move(filter), c.index);
      EXPECT_EQ(names(data.get_filters()), c.after);
    }
  }
}

TEST_F(PipeTest, EmptyFilterIsRefused) {
  transform_pipe::DataRef data(*device, {}, {});
  EXPECT_THROW(data.add_filter(nullptr), std::invalid_argument);
  data.add_filter(std::make_unique<NamedFilter>("a"));
  // Index 0 is valid with one filter stored, so the null filter is the only reason left for the
  // throw.
  EXPECT_THROW(data.insert_filter(nullptr, 0), std::invalid_argument);
  // Neither refused call left an empty entry behind; only "a" is counted.
  EXPECT_EQ(data.get_filters().size(), 1u);
}

TEST_F(PipeTest, EachFilterGetsItsOwnUnitShapesOnThePipesDevice) {
  transform_pipe::DataRef data(*device, {}, {});
  data.add_filter(std::make_unique<NamedFilter>("a"));
  data.insert_filter(std::make_unique<NamedFilter>("b"), 0);
  const auto filters = data.get_filters();
  // "b" was inserted at index 0, ahead of "a", so "a" now sits at index 1.
  const IFilterCommon& a = *static_cast<NamedFilter*>(filters[1])->common;
  const IFilterCommon& b = *static_cast<NamedFilter*>(filters[0])->common;
  EXPECT_EQ(&a.get_device(), device.get());
  EXPECT_EQ(&b.get_device(), device.get());
  for (const IFilterCommon* common : {&a, &b}) {
    // An assert, because both meshes are dereferenced below.
    ASSERT_TRUE(common->get_plane_mesh() && common->get_box_mesh());
    // A unit plane is one quad, a unit box six.
    EXPECT_EQ(device->create_immediate_context()->index_count(common->get_plane_mesh()->mesh->id), 6u);
    EXPECT_EQ(device->create_immediate_context()->index_count(common->get_box_mesh()->mesh->id), 36u);
  }
  // Different ids show that each filter has meshes of its own, whether it came in through
  // add_filter or insert_filter.
  EXPECT_NE(a.get_plane_mesh()->mesh->id, b.get_plane_mesh()->mesh->id);
  EXPECT_NE(a.get_box_mesh()->mesh->id, b.get_box_mesh()->mesh->id);
}

TEST_F(PipeTest, FiltersDieFrontToBackWithThePipe) {
  // Declared outside the inner scope so that it is still alive when the filters write to it from
  // their destructors.
  std::vector<std::string> log;
  {
    transform_pipe::DataRef data(*device, {}, {});
    data.add_filter(std::make_unique<NamedFilter>("a", &log));
    data.add_filter(std::make_unique<NamedFilter>("b", &log));
    // Handing a filter over moves the pointer only; no filter is destroyed while the pipe is
    // alive.
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(PipeTest, ShadersComeFromTheRendererStore) {
  std::unique_ptr<shader_loader::IShaderLoader> loader = std::make_unique<OneShaderLoader>();
  const auto shaders = std::make_shared<ShaderResources>(loader);
  // The third argument stays empty, as a shader lookup works without it.
  PipeFilterCommon common(*device, shaders, {});
  ASSERT_TRUE(common.get_shader("Flat"));
  EXPECT_EQ(common.get_shader("Flat")->id, 7u);
  try {
    common.get_shader("Missing");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // The message carries the requested name, here "Missing".
    EXPECT_STREQ(e.what(), "Shader Missing Not present");
  }
}

// A pipe given no stores fails clearly instead of following a null pointer.
TEST_F(PipeTest, MissingStoresFailWithAClearError) {
  PipeFilterCommon common(*device, {}, {});
  EXPECT_THROW(common.get_shader("Flat"), std::runtime_error);
  EXPECT_THROW(common.get_pipeline("Flat", {8, 8}), std::runtime_error);
}

} // namespace
