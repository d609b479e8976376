// The render graph on lavapipe: targets, passes, pooled intermediate textures,
// execution with read-back, and how failures of passes come back.
#include <gtest/gtest.h>

#include <cstring>

#include "backend/device/deferred_context_impl.h"
#include "backend/graph/render_graph.h"
#include "graph_ps_const_spv.h"
#include "graph_ps_sample_spv.h"
#include "graph_test_support.h"

namespace graph_test {
namespace {

using RenderGraphTest = GraphDeviceTest;

// Runs the call and accepts only std::out_of_range with the map lookup's message. Other exception
// types pass through and fail the calling test.
void expect_out_of_range(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no std::out_of_range";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
}

// Returns a future that already holds its error. The promise may die here because its result is
// set: the shared state lives on in the future, and no broken_promise error arises.
std::future<void> failed(const char* text) {
  std::promise<void> promise;
  promise.set_exception(std::make_exception_ptr(std::runtime_error(text)));
  return promise.get_future();
}

// Counterpart of failed(): a future that is ready at once and holds no error.
std::future<void> done() {
  std::promise<void> promise;
  promise.set_value();
  return promise.get_future();
}

TEST_F(RenderGraphTest, TargetsImportTheirTextures) {
  RenderGraph graph(*device);
  auto colour = texture(utils::pixel::rgba8);
  auto depth = texture(utils::pixel::depth24_stencil8);

  const RenderGraphTarget& single = graph.add_target(colour);
  EXPECT_EQ(single.id, 1u);
  ASSERT_EQ(single.tokens.size(), 1u);
  ASSERT_EQ(single.colours.size(), 1u);
  // The token list and the colour list name the same registry entry; the texture is not imported
  // once for each list.
  EXPECT_EQ(single.tokens[0].id, single.colours[0].id);
  EXPECT_FALSE(single.depth);

  const RenderGraphTarget& both = graph.add_target({colour}, depth);
  EXPECT_EQ(both.id, 2u);
  ASSERT_EQ(both.tokens.size(), 2u);
  ASSERT_TRUE(both.depth);
  // The tokens hold the colours first and the depth last, so with one colour the depth sits at
  // index 1.
  EXPECT_EQ(both.tokens[1].id, both.depth->id);
  EXPECT_EQ(graph.registry().get_texture(*both.depth), depth);
  const ResourceDesc desc = graph.resource_desc(both.depth->id);
  EXPECT_TRUE(desc.format == utils::pixel::depth24_stencil8);
  EXPECT_EQ(desc.size, (utils::ImgSize{16, 16}));

  // Target ids keep growing across a reset; texture ids start again.
  graph.reset();
  expect_out_of_range([&] { graph.resource_desc(both.depth->id); });
  const RenderGraphTarget& after = graph.add_target(colour);
  // Two targets were added before the reset, so this one gets 3, while its texture is the first in
  // the emptied registry and gets 1.
  EXPECT_EQ(after.id, 3u);
  EXPECT_EQ(after.tokens[0].id, 1u);
}

TEST_F(RenderGraphTest, TargetTexturesNeedTheirBindings) {
  auto colour = texture(utils::pixel::rgba8);
  auto depth = texture(utils::pixel::depth24_stencil8);
  struct Case {
    std::vector<std::shared_ptr<Texture>> colours;
    std::optional<std::shared_ptr<Texture>> depth;
    std::string line;
    const char* text;
    std::size_t imported;
  };
  // In both rows one texture is imported before the failure. The first row takes the colour and
  // then meets a depth texture in the colour list; the second takes the colour and then meets the
  // same colour texture as depth. Hence imported is 1 each time.
  const Case cases[] = {
      {{colour, depth},
       std::nullopt,
       fmt::format("error DX 11 Col Texture {} not Render Target", depth->id),
       "Dx 11 Col Texture not render Target",
       1},
      {{colour},
       colour,
       fmt::format("error DX 11 Dep Texture {} not Depth Stencil Texture", colour->id),
       "Dx 11 Dep Texture not Depth Stencil Texture",
       1},
  };
  for (const Case& c : cases) {
    // A fresh graph for each case keeps the counts of targets and entries from adding up across
    // cases.
    RenderGraph graph(*device);
    LogCapture log("device");
    try {
      graph.add_target(c.colours, c.depth);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_TRUE(log.contains(c.line)) << log.text();
    // The entry and what was imported before the failure stay.
    EXPECT_EQ(graph.target_table().targets.size(), 1u);
    EXPECT_EQ(graph.registry().entries().size(), c.imported);
  }
  RenderGraph graph(*device);
  // An unknown id fails in the map lookup, so it comes out as std::out_of_range and not as the
  // runtime_error of a wrong binding.
  expect_out_of_range([&] { graph.add_target(std::make_shared<Texture>(9999, "unknown")); });
}

TEST_F(RenderGraphTest, AddingAPassTwiceReusesItsEntry) {
  RenderGraph graph(*device);
  auto first = std::make_shared<GraphicsPipeline>(1);
  auto second = std::make_shared<GraphicsPipeline>(2);
  // Appends instead of assigning, so the number of tokens shows how often setup ran on the same
  // PassData: once for each add_pass, giving 2.
  auto setup = [](IPassBuilder&, PassData& data) { data.input.tokens.push_back({7, "seen"}); };
  graph.add_pass("P", setup, {}, first);
  // The first call passed an empty execute callable, this one passes a real one. Together with the
  // other pipeline this shows that the later call replaces both, while the data gathered by setup
  // is kept.
  const PassData data = graph.add_pass(
      "P", setup, [](auto&&...) {}, second);
  ASSERT_EQ(graph.passes().size(), 1u);
  EXPECT_EQ(data.input.tokens.size(), 2u);
  EXPECT_EQ(graph.passes().at("P").pipeline, second);
  EXPECT_TRUE(graph.passes().at("P").exec);

  // Setup runs inside add_pass, so an empty one throws straight away. The entry for "Q" has been
  // made by then and stays in the graph.
  EXPECT_THROW(graph.add_pass("Q", {}, {}, first), std::bad_function_call);
  EXPECT_EQ(graph.passes().count("Q"), 1u);
}

// P1 makes t1, P2 reads it and makes t2, P3 reads t2 and makes t3, P4 reads t3:
// t1 (0..1) and t3 (2..3) can take turns on one pooled texture, t2 (1..2) cannot.
TEST_F(RenderGraphTest, IntermediatesWithDisjointLifetimesShareAPooledTexture) {
  RenderGraph graph(*device);
  // Filled by the setup callables, which run during add_pass. Each pass must therefore be added
  // after the one whose target it reads, or it would read an empty target.
  RenderGraphTarget t1, t2, t3;
  // The attachments have one colour and a depth, the same as t3 later on, so both textures of t1
  // have a match to share with.
  graph.add_pass("P1", [&](IPassBuilder& b, PassData&) { t1 = b.add_attachments(attachments(1, 1), {}); }, {}, {});
  graph.add_pass("P2",
                 [&](IPassBuilder& b, PassData&) {
                   b.read(t1);
                   t2 = b.add_attachments(attachments(1, 0), {});
                 },
                 {}, {});
  graph.add_pass("P3",
                 [&](IPassBuilder& b, PassData&) {
                   b.read(t2);
                   t3 = b.add_attachments(attachments(1, 1), {});
                 },
                 {}, {});
  graph.add_pass("P4", [&](IPassBuilder& b, PassData&) { b.read(t3); }, {}, {});
  // Pooled textures are handed to the registry during compilation; before it, looking up a
  // transient token throws.
  graph.compile();
  const auto& registry = graph.registry();
  auto get = [&](const ResourceToken& token) { return registry.get_texture(token); };
  ASSERT_TRUE(get(t1.colours[0]));
  EXPECT_EQ(get(t1.colours[0]), get(t3.colours[0]));
  EXPECT_EQ(get(*t1.depth), get(*t3.depth));
  EXPECT_NE(get(t1.colours[0]), get(t2.colours[0]));
  // Colour and depth of one target are in use at the same time, so they need separate textures.
  EXPECT_NE(get(t1.colours[0]), get(*t1.depth));
  // Five textures are asked for: two by t1, one by t2 and two by t3. The colour and the depth of
  // t3 reuse those of t1, which leaves 5 - 2 = 3 allocations.
  EXPECT_EQ(graph.assembler().allocations().size(), 3u);
}

constexpr unsigned char red[4] = {255, 0, 0, 255};
constexpr unsigned char green[4] = {0, 255, 0, 255};

// "Z_fill" clears a transient to green and draws red over its left half;
// "A_show" samples it into an imported texture. Names run against the
// alphabetical order, so only the declared access orders them.
TEST_F(RenderGraphTest, SecondPassReadsWhatTheFirstDrew) {
  auto output = texture(utils::pixel::rgba8);
  auto left_half = quad(-1.0f, 0.0f);
  auto full = quad();
  auto colour_set = ctx->create_descriptor_set();
  colour_set->set_stages({1});
  const float red_f[4] = {1, 0, 0, 1};
  colour_set->set_buffer(0, std::as_bytes(std::span(red_f)));
  SamplerDesc point;
  point.mag_filter = point.min_filter = 0;
  auto sampler = ctx->create_sampler(point);

  auto graph = device->create_render_graph();
  // Written by the setup of "Z_fill" and read by the setup of "A_show". This works because setup
  // runs within add_pass; the captured references must also stay valid until the graph has
  // finished.
  RenderGraphTarget made;
  std::vector<std::string> inputs_seen;
  graph->add_pass(
      "Z_fill",
      [&](IPassBuilder& b, PassData& data) {
        PassRenderState clear{};
        // Green is the clear and red comes from the descriptor set, so the two halves show
        // separately that the clear and the draw took effect.
        clear.clear_color = {0.0f, 1.0f, 0.0f, 1.0f};
        clear.clear_color_set = true;
        made = b.add_attachments(attachments(1, 0), clear);
        // The pass draws into data.target. Declaring the attachment alone does not choose it as
        // the target.
        data.target = made;
      },
      [&](const PassData&, RenderPassResource&, IDeviceContext<1>& context) {
        context.bind_descriptor_set(0, colour_set);
        context.draw_mesh(left_half->id);
      },
      pipeline(graph_ps_const_spv, graph_ps_const_spv_size));
  const RenderGraphTarget& shown = graph->add_target(output);
  graph->add_pass(
      "A_show",
      [&](IPassBuilder& b, PassData& data) {
        data.input = b.read(made);
        data.target = b.write(shown, {});
      },
      [&](const PassData& data, RenderPassResource& resources, IDeviceContext<1>& context) {
        const auto textures = resources.get_textures(data.input);
        for (const auto& [name, tex] : textures) {
          inputs_seen.push_back(name);
        }
        // The set is built while recording because the texture behind the input does not exist
        // before compile; at setup time there is only a token.
        auto set = ctx->create_descriptor_set();
        set->set_stages({1});
        set->set_texture(0u, textures.at(0).second);
        set->set_sampler(0, sampler);
        context.bind_descriptor_set(0, set);
        context.draw_mesh(full->id);
      },
      pipeline(graph_ps_sample_spv, graph_ps_sample_spv_size));

  graph->compile();
  graph->execute();
  // Wait before looking at inputs_seen or the output: until then the passes may still be recording
  // or running.
  graph->wait();
  // The transient was given no name by the test. The name it has starts with that of the pass that
  // made it, which shows where the input came from.
  EXPECT_EQ(inputs_seen, (std::vector<std::string>{"Z_fill_c_0"}));
  const auto image = std::move(ctx->read_image_view(output->views[0]).at(0));
  // The row length comes from the image and is not computed as width times 4, since rows may be
  // padded.
  const std::size_t row = image->meta.step;
  // Row 8 at 4 bytes a pixel: column 2 lies in the left half under the red quad, column 13 in the
  // right half, where only the green clear reached. Swapped passes would show neither colour here
  // reliably.
  EXPECT_EQ(std::memcmp(image->data.data() + 8 * row + 2 * 4, red, 4), 0);
  EXPECT_EQ(std::memcmp(image->data.data() + 8 * row + 13 * 4, green, 4), 0);

  // After a reset the old order names passes that are gone.
  graph->reset();
  expect_out_of_range([&] { graph->execute(); });
  // Compiling the emptied graph replaces the old order with an empty one, so execute and wait have
  // nothing to do and succeed.
  graph->compile();
  EXPECT_NO_THROW(graph->execute());
  EXPECT_NO_THROW(graph->wait());
}

TEST_F(RenderGraphTest, PassWithoutPipelineSubmitsNothingOfItsOwn) {
  RenderGraph graph(*device);
  bool called = false;
  graph.add_pass(
      "Empty", [](IPassBuilder&, PassData&) {}, [&](auto&&...) { called = true; }, {});
  graph.compile();
  LogCapture log("device");
  // Execute and wait must get through a pass that submits no work; its callable is skipped and a
  // warning is logged instead.
  graph.execute();
  graph.wait();
  EXPECT_FALSE(called);
  EXPECT_TRUE(log.contains("warning Render Pass with Empty G Pipeline Called"));
}

// A pass that fails while recording gives its context up, and with it the
// recording slot, so later passes do not wait for that slot forever.
TEST_F(RenderGraphTest, FailingRecordingReleasesItsContext) {
  GraphTextureRegistry registry(device->textures);
  const ResourceToken output = registry.import_texture(texture(utils::pixel::rgba8));
  struct Case {
    const char* label;
    std::vector<ResourceToken> colours;
    RenderPassWrap::Exec exec;
  };
  // The first case fails after its target is bound, inside the callable. The second fails while
  // looking up token 42, so its callable can stay empty. Both ways out must release the context.
  const Case cases[] = {
      {"execute callable throws", {output}, [](auto&&...) { throw std::runtime_error("record failed"); }},
      {"target texture unknown", {{42, "gone"}}, {}},
  };
  RenderPassWrap pass(device.get(), &registry);
  // A pipeline is required here: without one the pass would be skipped before reaching either
  // failure.
  pass.pipeline = pipeline(graph_ps_const_spv, graph_ps_const_spv_size);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pass.data.target.colours = c.colours;
    pass.exec = c.exec;
    // More failures than the device has slots.
    for (std::uint64_t i = 0; i <= device->slots.max(); ++i) {
      auto context = std::make_shared<DeferredContextImpl>(*device);
      EXPECT_ANY_THROW(pass.execute(context));
      // The execute call empties the caller's pointer even when it throws. A reference left here
      // would keep the context, and its slot, alive.
      EXPECT_FALSE(context);
      // An assertion and not an expectation: it ends the test at the first lost slot, before later
      // rounds could block while waiting for one.
      ASSERT_EQ(device->slots.free(), device->slots.max());
    }
  }
  pass.data.target.colours = {output};
  pass.exec = {};
  auto context = std::make_shared<DeferredContextImpl>(*device);
  // The same pass works again after the failures. The get call is inside the check so that an
  // error from the submitted work counts too, not only one from recording.
  EXPECT_NO_THROW(pass.execute(context).get());
}

// Inputs are found by id, in the order asked, repeats included; an id that is
// not an input is logged and left out, an input without texture silently so.
TEST_F(RenderGraphTest, PassResourcesAnswerByTokenId) {
  GraphTextureRegistry registry(device->textures);
  const ResourceToken a = registry.import_texture(texture(utils::pixel::rgba8));
  const ResourceToken b = registry.import_texture(texture(utils::pixel::rgba8));
  const ResourceToken empty = registry.create("empty", {});
  // Gives the entry a null texture. The lookup then finds the id and returns null instead of
  // throwing, which is the silent case.
  registry.set_transient_textures({{empty.id, nullptr}});
  RenderPassWrap pass(device.get(), &registry);
  pass.pipeline = pipeline(graph_ps_const_spv, graph_ps_const_spv_size);
  pass.data.input.tokens = {a, b, empty};
  std::vector<std::pair<std::string, std::shared_ptr<Texture>>> answer;
  pass.exec = [&](const PassData&, RenderPassResource& resources, DeferredContextImpl&) {
    RenderGraphResource asked;
    // Traced through: b is found, a is found despite its other name, b is found again, 99 is
    // logged and dropped, and "empty" has no texture and is dropped. That leaves b, a, b, so 3
    // answers.
    asked.tokens = {b, {a.id, "renamed"}, b, {99, "ghost"}, empty};
    answer = resources.get_textures(asked);
  };
  LogCapture log("device");
  auto context = std::make_shared<DeferredContextImpl>(*device);
  pass.execute(context).get();
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].second, registry.get_texture(b));
  // The name in the answer is that of the pass's own input, not the "renamed" the question
  // carried.
  EXPECT_EQ(answer[1].first, a.name);
  EXPECT_EQ(answer[1].second, registry.get_texture(a));
  EXPECT_EQ(answer[2].second, registry.get_texture(b));
  EXPECT_TRUE(log.contains("error Token id 99 ghost not present \n"));
  EXPECT_TRUE(log.contains("debug Executing 0 Pass"));
}

TEST_F(RenderGraphTest, WaitReportsTheFirstFailureAmongAllPasses) {
  RenderGraph graph(*device);
  // Two failures after a success: the wait must pass over the good one and report the earlier
  // failure in the order of adding, not the last one seen.
  graph.submissions().add(done());
  graph.submissions().add(failed("early"));
  graph.submissions().add(failed("late"));
  try {
    graph.wait();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "early");
  }
  // All three futures are consumed although the second one failed, so the next wait has nothing
  // left to report and does not throw again.
  EXPECT_EQ(graph.submissions().size(), 0u);
  EXPECT_NO_THROW(graph.wait());
}

TEST_F(RenderGraphTest, FailingResetStillEmptiesTheGraph) {
  RenderGraph graph(*device);
  RenderGraphTarget made;
  graph.add_pass("P", [&](IPassBuilder& b, PassData&) { made = b.add_attachments(attachments(1, 0), {}); }, {}, {});
  // The failure is placed before a successful submission, to show that the error does not stop the
  // rest from being collected.
  graph.submissions().add(failed("gpu"));
  graph.submissions().add(done());
  // The error reaches the caller only after passes, registry, usages and submissions have been
  // emptied, so the graph can be filled anew even if the caller catches it.
  EXPECT_THROW(graph.reset(), std::runtime_error);
  EXPECT_TRUE(graph.passes().empty());
  EXPECT_TRUE(graph.registry().entries().empty());
  EXPECT_TRUE(graph.builder().usages().empty());
  EXPECT_EQ(graph.submissions().size(), 0u);
}

TEST_F(RenderGraphTest, DestructionLogsAPendingFailure) {
  // Declared outside the block so that it is still capturing when the graph is destroyed at the
  // block's end.
  LogCapture log("device");
  {
    RenderGraph graph(*device);
    // Nobody waits for this failure. The destructor cannot pass it on as an exception, so the log
    // is the only place where it shows.
    graph.submissions().add(failed("gpu"));
  }
  EXPECT_TRUE(log.contains("error Render graph pass failed: gpu"));
}

} // namespace
} // namespace graph_test
