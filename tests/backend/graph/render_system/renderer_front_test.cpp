// The renderer's front: the process-wide backend slot, backend creation, the skybox entry and
// the pick cycle.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/graph/backend.h"
#include "backend/graph/pick_request.h"
#include "backend/passes/pickup_system.h"
#include "engine/fake_renderer.h"
#include "scene_fixture.h"
#include "support/log_capture.h"

namespace render_system_test {
namespace {

// A renderer that reports what the slot holds while it is destroyed.
class WatchedRenderer : public test::FakeRenderer {
public:
  explicit WatchedRenderer(std::function<void()> on_destroy_) : on_destroy(std::move(on_destroy_)) {}
  // Runs the callback in the destructor's body, while the on_destroy member is still alive.
  ~WatchedRenderer() override { on_destroy(); }
  std::function<void()> on_destroy;
};

// The lambda calls get_backend() when the renderer dies, not when the backend is built, so it
// records what the slot holds at that moment. The pointer given here must stay valid until then.
std::unique_ptr<Backend> watched_backend(Backend** seen_while_destroyed) {
  return std::make_unique<Backend>(
      std::make_unique<WatchedRenderer>([seen_while_destroyed] { *seen_while_destroyed = get_backend(); }));
}

TEST(BackendSlot, StoresReplacesAndEmptiesInTheOrderComponentsRelyOn) {
  ASSERT_EQ(get_backend(), nullptr);
  reset_backend(); // empty slot: nothing happens
  EXPECT_EQ(get_backend(), nullptr);

  // The made-up address 1 means "not destroyed yet". Null would not do, because null is what a
  // backend sees when the slot is emptied before it dies. The pointer is compared but never
  // followed.
  Backend* seen_by_first = reinterpret_cast<Backend*>(1);
  set_backend(watched_backend(&seen_by_first));
  Backend* const first = get_backend();
  ASSERT_NE(first, nullptr);
  // Moves the slot's content onto itself. The marker still being 1 proves that the backend was not
  // destroyed on the way.
  set_backend(std::move(*get_backend_holder())); // itself: unchanged
  EXPECT_EQ(get_backend(), first);
  EXPECT_EQ(seen_by_first, reinterpret_cast<Backend*>(1));

  Backend* seen_by_second = reinterpret_cast<Backend*>(1);
  auto replacement = watched_backend(&seen_by_second);
  // Taken before the move, since `replacement` is empty afterwards.
  Backend* const second = replacement.get();
  set_backend(std::move(replacement));
  EXPECT_EQ(get_backend(), second);
  EXPECT_EQ(seen_by_first, second); // the old one died after the slot showed the new one

  reset_backend();
  EXPECT_EQ(get_backend(), nullptr);
  // Null instead of the marker shows both that the second backend was destroyed and that the slot
  // was already empty by then.
  EXPECT_EQ(seen_by_second, nullptr);
}

// Runs the body with the working directory at `dir`, restoring it afterwards.
void in_directory(const std::filesystem::path& dir, const std::function<void()>& body) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  try {
    body();
  } catch (...) {
    // The working directory belongs to the whole process, so it is put back on the throwing path
    // too; otherwise later tests would run in `dir`. The exception then goes on to the caller.
    std::filesystem::current_path(previous);
    throw;
  }
  std::filesystem::current_path(previous);
}

TEST(CreateBackend, BuildsFromTheShippedFilesAndFailsWithoutThem) {
  // create_backend takes no path, so the working directory decides which files it finds. The
  // parent of the resources directory is where the shipped ones resolve.
  in_directory(std::filesystem::path(KELVO_RESOURCES_DIR).parent_path(), [] {
    const auto backend = create_backend();
    ASSERT_TRUE(backend->device);
    ASSERT_TRUE(backend->renderer);
    const auto a = backend->create_empty_mesh();
    const auto b = backend->create_empty_mesh();
    ASSERT_TRUE(a->mesh);
    ASSERT_TRUE(b->mesh);
    // Each call must give a mesh of its own: a shared one would let one owner's upload overwrite
    // another's.
    EXPECT_NE(a->mesh->id, b->mesh->id);
    EXPECT_FALSE(a->dynamic);
    EXPECT_EQ(std::get<Mesh::draw_mode_std>(a->mesh->draw_mode), Mesh::draw_mode_std::triangles);
  });
  in_directory(std::filesystem::temp_directory_path(), [] { EXPECT_ANY_THROW(create_backend()); });
  // Creating a backend does not install it. The slot stays empty after both the success and the
  // failure, and only set_backend fills it.
  EXPECT_EQ(get_backend(), nullptr);
}

TEST_F(SceneTest, TheSkyboxTakesOnlyCubeTexturesAndStaysOneBox) {
  const auto flat = ctx->create_texture("flat", test_support::texture_desc(4, 4), false);
  // The same text is expected twice, in the exception and in the log, and it names the id of the
  // refused texture.
  const std::string message = "Env Box Create Texture " + std::to_string(flat->id) + " Target not Cube Map";
  {
    const test_support::LogCapture log("backend");
    try {
      renderer->create_skybox_texture(flat);
      ADD_FAILURE() << "a 2D texture was taken";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), message);
    }
    EXPECT_TRUE(log.has_line(message));
  }
  // The refused texture must not leave a half-made box behind.
  EXPECT_FALSE(system().env_box);

  const auto cube_desc = test_support::texture_desc(4, 4, utils::pixel::rgba8, false, texture::target_type::cube_map);
  const auto first = ctx->create_texture("first", cube_desc, false);
  const auto second = ctx->create_texture("second", cube_desc, false);
  EnvBox* const box = renderer->create_skybox_texture(first);
  // The second cube returns the same EnvBox, so a pointer kept from the first call stays valid.
  // Its texture is swapped and texture_number stays 1 instead of growing to 2.
  EXPECT_EQ(renderer->create_skybox_texture(second), box);
  EXPECT_EQ(box->texture, second);
  EXPECT_EQ(box->texture_number, 1);
}

// Cameras for picking; the box pushed last sits in the middle of the looking one's view.
Camera pick_camera(bool looking) {
  Camera camera;
  camera.dimension = {kSize, kSize};
  camera.position = {0.0f, 0.0f, -6.0f};
  // Both kinds of camera stand at the same place. The one that does not look faces away from the
  // boxes, so its pick must find nothing.
  camera.front_vector = {0.0f, 0.0f, looking ? 1.0f : -1.0f};
  return camera;
}

class PickTest : public SceneTest {
protected:
  // Three boxes per frame: two far outside the view, the third (index 2) in front of the camera.
  void pick_frame() {
    // An answer is the position of the mesh in the frame's push order. The two boxes out of view
    // take 0 and 1, so a correct hit gives 2 and cannot be confused with a default 0.
    push_box({-50.0f, 0.0f, 0.0f});
    push_box({50.0f, 0.0f, 0.0f});
    push_box({0.0f, 0.0f, 0.0f});
    renderer->render();
  }

  // A callback that writes its answers down.
  Renderer::PickCallback recorder(std::vector<std::optional<std::uint32_t>>& answers) {
    // Holds the caller's vector by reference, so the vector must outlive the request.
    return [&answers](std::optional<unsigned> index) { answers.push_back(index); };
  }
};

TEST_F(PickTest, AnswersInTheNextRenderWithTheMeshUnderThePoint) {
  struct Case {
    float x, y;
    std::optional<std::uint32_t> expected;
  };
  const float s = static_cast<float>(kSize);
  // The middle hits the box and (3, 3) falls on background. The others lie on the image's border
  // or outside it, where s is one past the last pixel; they must give no mesh and no failure.
  const std::vector<Case> cases = {
      {s / 2, s / 2, 2u},          {3.0f, 3.0f, std::nullopt}, {0.0f, s / 2, std::nullopt},  {s, s / 2, std::nullopt},
      {s / 2, 0.0f, std::nullopt}, {s / 2, s, std::nullopt},   {-5.0f, s / 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "point " << c.x << ", " << c.y);
    std::vector<std::optional<std::uint32_t>> answers;
    renderer->request_pick(pick_camera(true), {kSize, kSize}, {c.x, c.y}, recorder(answers));
    pick_frame();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.expected);
    EXPECT_EQ(renderer->pick_cycle().state(), PickCycle::idle);
    // A second render without a new request must not call the callback again.
    pick_frame();
    EXPECT_EQ(answers.size(), 1u);
  }
}

// A request made inside a render (here from an answer, as a filter does from its frame) waits for
// the render after, and the pushes made during its own render never reach that pick pass: two
// more boxes in view pushed there would make the middle box the fifth mesh.
TEST_F(PickTest, ARequestFromInsideARenderCountsOnlyTheNextFramesPushes) {
  const float middle = static_cast<float>(kSize) / 2;
  std::vector<std::optional<std::uint32_t>> first;
  std::vector<std::optional<std::uint32_t>> second;
  renderer->request_pick(pick_camera(true), {kSize, kSize}, {middle, middle},
                         [&](std::optional<unsigned> index) {
                           // This runs inside the first render. The new request and the two pushes
                           // that follow it arrive while that render is still going on, so they
                           // must not be mixed with the boxes of the next frame.
                           first.push_back(index);
                           renderer->request_pick(pick_camera(true), {kSize, kSize}, {middle, middle},
                                                  recorder(second));
                           push_box({0.0f, 0.0f, 0.0f});
                           push_box({0.0f, 0.0f, 0.0f});
                         });
  pick_frame();
  EXPECT_EQ(first, (std::vector<std::optional<std::uint32_t>>{2u}));
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(renderer->pickup_system().impl().commands()->kinds().empty());
  // The second request is already waiting for the next render, which is why the state is not idle
  // here as it is after an ordinary pick.
  EXPECT_EQ(renderer->pick_cycle().state(), PickCycle::recording);
  pick_frame();
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(second, (std::vector<std::optional<std::uint32_t>>{2u}));
}

TEST_F(PickTest, ALaterRequestReplacesThePendingOneWithoutCallingIt) {
  struct Case {
    const char* name;
    bool first_looks, second_looks;
    float second_x;
    std::optional<std::uint32_t> expected;
  };
  const float middle = static_cast<float>(kSize) / 2;
  // Each row would give the other answer if one part of the first request survived. In the first
  // and second rows the two cameras look opposite ways, and in the third only the point differs:
  // the middle would hit the box, 3 misses it.
  const std::vector<Case> cases = {
      {"pass drawn for the second camera", false, true, middle, 2u},
      {"image of the second camera", true, false, middle, std::nullopt},
      {"read at the second point", true, true, 3.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<std::uint32_t>> first_answers;
    std::vector<std::optional<std::uint32_t>> second_answers;
    renderer->request_pick(pick_camera(c.first_looks), {kSize, kSize}, {middle, middle}, recorder(first_answers));
    // Between the pushes: the replacement keeps what was copied for the first.
    push_box({-50.0f, 0.0f, 0.0f});
    // The replacement comes after one push. If it dropped what was already copied, the middle box
    // would be answered as 1 instead of 2.
    renderer->request_pick(pick_camera(c.second_looks), {kSize, kSize}, {c.second_x, middle}, recorder(second_answers));
    push_box({50.0f, 0.0f, 0.0f});
    push_box({0.0f, 0.0f, 0.0f});
    renderer->render();
    EXPECT_TRUE(first_answers.empty());
    ASSERT_EQ(second_answers.size(), 1u);
    EXPECT_EQ(second_answers[0], c.expected);
  }
}

TEST_F(PickTest, OnlyMeshesAndInstancesPushedWhileARequestWaitsReachThePickSystem) {
  std::vector<std::optional<std::uint32_t>> answers;
  // Bound by reference, so each check below sees what the pick system holds at that point.
  const auto& commands = renderer->pickup_system().impl().commands();
  push_box();
  EXPECT_TRUE(commands->kinds().empty()); // idle: nothing copied
  renderer->render();
  renderer->request_pick(pick_camera(true), {kSize, kSize}, {1.0f, 1.0f}, recorder(answers));
  push_box();
  // push_box pushes a material, an instance and a mesh, but only two entries arrive.
  EXPECT_EQ(commands->kinds(), (std::vector<std::uint32_t>{4, 0})); // the material stayed behind
  renderer->render();
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_TRUE(commands->kinds().empty()); // used by the pass
  push_box();
  EXPECT_TRUE(commands->kinds().empty()); // idle again
}

TEST_F(PickTest, DestroyingTheRendererNeverAnswersAPendingRequest) {
  for (const bool from_a_render : {false, true}) {
    SCOPED_TRACE(from_a_render);
    // Each round needs a renderer of its own, because the round ends by destroying it.
    renderer = std::make_unique<RendererImpl>(*device, KELVO_RESOURCES_DIR "/materials.json");
    bool called = false;
    const Renderer::PickCallback pending = [&called](std::optional<unsigned>) { called = true; };
    if (from_a_render) {
      // The outer request is answered during pick_frame, and its callback makes the pending one.
      // That one then waits for a render that does not come.
      renderer->request_pick(pick_camera(true), {kSize, kSize}, {1.0f, 1.0f}, [&](std::optional<unsigned>) {
        renderer->request_pick(pick_camera(true), {kSize, kSize}, {1.0f, 1.0f}, pending);
      });
      pick_frame();
    } else {
      renderer->request_pick(pick_camera(true), {kSize, kSize}, {1.0f, 1.0f}, pending);
      // Pushes without rendering, so the request is still waiting, with a mesh already copied for
      // it, when the renderer goes.
      push_box();
    }
    renderer.reset();
    // `called` is a local of this round. TearDown resets the renderer again, which does nothing on
    // an empty pointer.
    EXPECT_FALSE(called);
  }
}

} // namespace
} // namespace render_system_test
