/*
 * Checks how PipeFilterPass takes a camera's picture into its own input textures, sends it through
 * the pipe's filters and gives out the result. The fixture stands in for the render system: it
 * owns the camera record, its container and the pipe data, and run() passes a lookup that finds
 * the container by id. A test normally makes the camera, records its picture, makes the pass and
 * then runs it; leaving out or changing one of these steps gives the special cases.
 * RecordingFilter shows what travelled between the filters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/graph/cam_render_container.h"
#include "backend/graph/pipe_filter_pass.h"
#include "backend/pass_base/screen.h"
#include "backend/passes/command_list.h"
#include "containers_fixture.h"
#include "support/log_capture.h"

namespace containers_test {
namespace {

// A pipe's data object holding its camera id and its filters.
class PipeData : public TransformPipe::IDataRef {
public:
  void set_camera(const Camera& camera) override { camera_id = camera.id; }
  void set_screen(const Screen& screen) override { screen_id = screen.id; }
  std::uint32_t get_camera_id() const override { return camera_id; }
  std::uint32_t get_screen_id() const override { return screen_id; }
  void add_filter(std::unique_ptr<Filter>&& filter) override { filters.push_back(std::move(filter)); }
  // The index may be at most the current number of filters; that number itself appends.
  void insert_filter(std::unique_ptr<Filter>&& filter, std::uint32_t index) override {
    filters.insert(filters.begin() + index, std::move(filter));
  }
  std::vector<Filter*> get_filters() override { return snapshot(); }
  std::vector<Filter*> get_filters() const override { return snapshot(); }
  // Ownership moves to the caller and the pipe is left with an empty list.
  std::vector<std::unique_ptr<Filter>> take_filters() override { return std::exchange(filters, {}); }

  std::uint32_t camera_id = 0;
  std::uint32_t screen_id = 0;
  std::vector<std::unique_ptr<Filter>> filters;

private:
  // The pointers are borrowed and follow the list's order; each is good only as long as its filter
  // stays alive.
  std::vector<Filter*> snapshot() const {
    std::vector<Filter*> out;
    for (const auto& f : filters) {
      out.push_back(f.get());
    }
    return out;
  }
};

// Remembers what it was given; hands on its input or, when set, `replacement`.
class RecordingFilter : public Filter {
public:
  void init(std::unique_ptr<IFilterCommon>&&) override {}
  // Stores a copy of the input, whose shared pointers keep the textures alive as long as the
  // filter. That is why the fixture clears the filters before the device goes.
  PassTarget process(const Camera& camera, const Screen& screen, const PassTarget& input) override {
    seen.push_back(input);
    camera_ids.push_back(camera.id);
    screen_ids.push_back(screen.id);
    return replacement ? *replacement : input;
  }

  // Unset means the input is passed on. A set value replaces it even when its colour list is
  // empty, so "no change" and "no colour" stay different.
  std::optional<PassTarget> replacement;
  std::vector<PassTarget> seen;
  std::vector<std::uint32_t> camera_ids;
  std::vector<std::uint32_t> screen_ids;
};

class PipeFilterPassTest : public ContainersTest {
protected:
  // The ids of pipe (4), camera (3) and screen (6) all differ, so mixing them up can't go
  // unnoticed. The device has to exist before a test makes anything on it, so the base set-up runs
  // first.
  void SetUp() override {
    ContainersTest::SetUp();
    pipe.id = 4;
    pipe.data = &data;
    data.camera_id = 3;
    screen.id = 6;
  }
  // Everything that holds device objects is let go before the base class takes the device down.
  void TearDown() override {
    pass.reset();
    container.reset();
    background.reset();
    data.filters.clear(); // they hold textures of the device
    ContainersTest::TearDown();
  }

  // The container refers to `camera_record` itself, so a test can resize the camera later by
  // writing to that member.
  void make_camera(std::uint64_t width, std::uint64_t height) {
    camera_record = camera(3, width, height);
    container = std::make_shared<CamRenderContainer>(camera_record, *device, &pipelines);
  }
  // The camera's picture: the sky everywhere.
  void record_camera() {
    // Made once and kept, so a second call records the same sky, at whatever size the camera then
    // has.
    if (!background) {
      background = sky({40, 90, 200, 255});
    }
    container->build_passes(std::make_shared<CommandList>(), background);
  }
  // The returned reference stays good when more filters are added: the list then moves its unique
  // pointers, not the filters they own.
  RecordingFilter& add_filter() {
    auto filter = std::make_unique<RecordingFilter>();
    RecordingFilter& kept = *filter;
    data.add_filter(std::move(filter));
    return kept;
  }
  void make_pass() { pass = std::make_shared<PipeFilterPass>(*device, pipe); }
  void run() {
    // A camera that was never made and one with another id look the same to the pass: both give
    // null.
    pass->process(
        [this](std::uint32_t id) { return container && container->camera.record->id == id ? container : nullptr; },
        screen);
  }

  PipeData data;
  TransformPipe pipe;
  Screen screen;
  Camera camera_record;
  std::shared_ptr<CamRenderContainer> container;
  std::shared_ptr<PipeFilterPass> pass;
  std::shared_ptr<Texture> background;
};

TEST_F(PipeFilterPassTest, WithoutACameraLogsAndKeepsNothing) {
  make_pass();
  test_support::LogCapture log("backend");
  run();
  run();
  // Two runs give two lines, so the message is repeated for each run and not just logged once.
  EXPECT_EQ(log.line_count("No Camera For Pipe "), 2u);
  EXPECT_FALSE(pass->inputs().color);
  const OutputTargets out = pass->wait_output();
  EXPECT_FALSE(out.color);
  EXPECT_FALSE(out.depth);
}

// The container exists but record_camera() was never called. The inputs depend only on the
// camera's size and are made anyway, while the output needs a picture.
TEST_F(PipeFilterPassTest, CameraWithoutPictureYetGetsInputsButNoOutput) {
  make_camera(40, 30);
  make_pass();
  test_support::LogCapture log("backend");
  run();
  EXPECT_TRUE(log.has_line("Assign Pipe Input (40, 30)"));
  EXPECT_TRUE(log.has_line("No Color Ouput from Camera in Pipe"));
  ASSERT_TRUE(pass->inputs().color && pass->inputs().depth);
  EXPECT_EQ(pass->inputs().color->name, "Pipe Col Tex ");
  EXPECT_EQ(pass->inputs().depth->name, "Pipe Dep Tex ");
  EXPECT_FALSE(pass->wait_output().color);
}

TEST_F(PipeFilterPassTest, WithoutFiltersOutputsItsInputsHoldingTheCameraPicture) {
  make_camera(40, 30);
  record_camera();
  make_pass();
  run();
  const OutputTargets out = pass->wait_output();
  ASSERT_TRUE(out.color && out.depth);
  EXPECT_EQ(out.color, pass->inputs().color);
  EXPECT_EQ(out.depth, pass->inputs().depth);
  EXPECT_EQ(out.color->views.at(0).meta.size, (utils::ImgSize{40, 30}));
  EXPECT_EQ(out.color->views.at(0).meta.format, utils::pixel::rgba8);
  EXPECT_EQ(out.depth->views.at(0).meta.format, utils::pixel::depth24_stencil8);

  const auto camera_picture = read(container->passes->output().first);
  const auto pipe_picture = read(out.color);
  EXPECT_EQ(pipe_picture->data, camera_picture->data);
  EXPECT_TRUE(pass->plain_copies()) << "inputs of the picture's size and formats: copied without a draw";
  EXPECT_EQ(read(out.depth)->data, read(container->passes->output().second)->data) << "depth and stencil too";
  // The middle of the 40 x 30 picture. Index 2 is blue, which the sky sets to 200. Without this
  // check, two equally empty pictures would also pass the comparison above.
  const unsigned char* centre = test_support::pixel_at(*pipe_picture, 20, 15);
  EXPECT_NEAR(centre[2], 200, 2); // the sky, not an empty target
}

TEST_F(PipeFilterPassTest, FiltersRunInOrderOnTheCameraAndScreen) {
  make_camera(16, 16);
  record_camera();
  RecordingFilter& first = add_filter();
  RecordingFilter& second = add_filter();
  RecordingFilter& third = add_filter();
  const auto other = ctx->create_texture("other", test_support::texture_desc(16, 16), false);
  const auto other_depth = ctx->create_texture("other depth", test_support::texture_desc(16, 16), false);
  // The first filter hands on `other`. The second answers with no colour but a depth texture, and
  // the third passes that on unchanged, so the pass ends with a null colour and `other_depth`.
  first.replacement = Filter::PassTarget{{other}, nullptr};
  second.replacement = Filter::PassTarget{{}, other_depth}; // an empty colour list still goes on
  make_pass();
  run();

  ASSERT_EQ(first.seen.size(), 1u);
  EXPECT_EQ(first.seen[0].color, std::vector<std::shared_ptr<Texture>>{pass->inputs().color});
  EXPECT_EQ(first.seen[0].depth, pass->inputs().depth);
  ASSERT_EQ(second.seen.size(), 1u);
  EXPECT_EQ(second.seen[0].color, std::vector<std::shared_ptr<Texture>>{other});
  ASSERT_EQ(third.seen.size(), 1u);
  EXPECT_TRUE(third.seen[0].color.empty());
  EXPECT_EQ(third.camera_ids, std::vector<std::uint32_t>{3});
  EXPECT_EQ(third.screen_ids, std::vector<std::uint32_t>{6});

  const OutputTargets out = pass->wait_output();
  EXPECT_FALSE(out.color);
  EXPECT_EQ(out.depth, other_depth);
}

TEST_F(PipeFilterPassTest, InputsFollowTheCameraSize) {
  make_camera(40, 30);
  record_camera();
  make_pass();
  run();
  // Holding the old texture keeps its address in use, so the later inequality really means that a
  // new one was made.
  const auto first_input = pass->inputs().color;

  // Starts after the first run, so only lines from the resize onwards are counted.
  test_support::LogCapture log("backend");
  camera_record.dimension = {24, 48};
  // The picture must be recorded again, since the container takes up the new size only when it
  // builds its passes.
  record_camera();
  run();
  ASSERT_TRUE(pass->inputs().color);
  EXPECT_NE(pass->inputs().color, first_input);
  EXPECT_EQ(pass->inputs().color->views.at(0).meta.size, (utils::ImgSize{24, 48}));
  EXPECT_EQ(pass->inputs().depth->views.at(0).meta.size, (utils::ImgSize{24, 48}));
  EXPECT_EQ(log.line_count("Assign Pipe Input (24, 48)"), 1u);

  const auto camera_picture = read(container->passes->output().first);
  EXPECT_EQ(read(pass->wait_output().color)->data, camera_picture->data);

  // The same size again keeps the inputs.
  const auto second_input = pass->inputs().color;
  record_camera();
  run();
  EXPECT_EQ(pass->inputs().color, second_input);
}

TEST_F(PipeFilterPassTest, LosingTheCameraKeepsTheLastOutput) {
  make_camera(16, 16);
  record_camera();
  make_pass();
  run();
  const OutputTargets before = pass->wait_output();
  ASSERT_TRUE(before.color);

  // No container has id 99, so the lookup returns null as if the camera were gone. The pass then
  // leaves its earlier output in place instead of clearing it.
  data.camera_id = 99;
  run();
  const OutputTargets after = pass->wait_output();
  EXPECT_EQ(after.color, before.color);
  EXPECT_EQ(after.depth, before.depth);
}

TEST_F(PipeFilterPassTest, EmptyCameraLookupIsAnError) {
  make_pass();
  // Calling an empty std::function throws, and the pass lets that reach its caller. This differs
  // from a lookup that returns null, which is only logged.
  EXPECT_THROW(pass->process(PipeFilterPass::CameraLookup{}, screen), std::bad_function_call);
}

} // namespace
} // namespace containers_test
