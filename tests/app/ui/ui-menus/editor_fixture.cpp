/*
 * Builds a whole editor around a headless ImGui frame and drives it from the test's own thread.
 * SetUp creates the parts in order of dependency and TearDown releases them by hand. Queued dialog
 * answers, finished imports, widgets, pop-ups and the menu bar all advance inside frame(), which
 * the helpers hand to the harness as the body to draw. A helper that waits therefore keeps running
 * frames up to a limit, and a test that runs none sees nothing change.
 */
#include "editor_fixture.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "app/ui/main_menus.h"
#include "app/ui/skybox_popups.h"
#include "app/ui/workspace_popups.h"
#include "backend/graph/backend.h"
#include "backend/graph/renderer_impl.h"

namespace menus_test {
namespace {

// Keeps the default folder in memory: a new value replaces the old one and reports success without
// touching the disk.
class FixedConfig final : public IDefaultDirConfig {
public:
  std::string default_path() const override { return path; }
  SetResult set_default_path(const fs::path& value) override {
    path = value.string();
    return {true, ""};
  }
  std::string path = "/srv/kelvo/default/";
};

} // namespace

EditorBase::EditorBase(std::shared_ptr<IAppService> service) : popups(std::move(service)) {
  add_creation_popups(makers);
}

void EditorTest::SetUp() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto renderer = std::make_unique<backend::Backend>();
  renderer->device = backend::create_device();
  renderer->renderer =
      std::make_unique<backend::RendererImpl>(*renderer->device, KELVO_RESOURCES_DIR "/materials.json");
  backend::set_backend(std::move(renderer));
  engine = std::make_unique<EngineController>();
  app = std::make_unique<AppBackend>(engine.get(), std::make_unique<FixedConfig>());
  service = std::make_shared<AppServiceImpl>(
      *app, nullptr, std::make_unique<WorkspaceTasks>(),
      std::make_unique<FileExplorer>(std::vector<std::shared_ptr<platform::dialogs::IChooser>>{chooser}));
  base = std::make_shared<EditorBase>(service);
  service->set_ui_base(base);
  ui_service = std::make_unique<ui::UIService>(base.get());
  // The callback reads ui_service through `this` at each call, so app must be gone before
  // ui_service is reset.
  app->set_ui_service([this]() -> ui::IService& { return *ui_service; });
  app->init_editor();
  menus = make_menu_collection(&base->layouts, &base->popups, service, make_menu_loader());
  ui = std::make_unique<test::ImGuiHarness>(ImVec2(1280, 720));
  // The bar exists before any modal opens: ImGui 1.86 cannot place a window first shown under a modal that is
  // itself shown for the first time in that frame.
  ui->frames(2, body());
}

void EditorTest::TearDown() {
  ui.reset();
  menus.reset();
  base.reset();
  service.reset();
  // app goes before ui_service, which its callback dereferences, and before engine, whose raw
  // pointer it was given.
  app.reset();
  ui_service.reset();
  engine.reset();
  backend::reset_backend();
  if (!temp_.empty()) {
    std::error_code ignored;
    fs::remove_all(temp_, ignored);
  }
}

const fs::path& EditorTest::temp_dir() {
  if (temp_.empty()) {
    std::random_device random;
    // The random suffix keeps test processes that run side by side out of each other's folders.
    temp_ = fs::temp_directory_path() / ("kelvo_menus_" + std::to_string(random()));
    fs::create_directories(temp_);
  }
  return temp_;
}

std::vector<std::string> EditorTest::root_names() const {
  std::vector<std::string> names;
  for (const auto& root : std::as_const(engine->scene()).root_objects()) {
    names.push_back(root->name());
  }
  return names;
}

std::shared_ptr<engine::IGameObject> EditorTest::root_named(const std::string& name) const {
  for (const auto& root : std::as_const(engine->scene()).root_objects()) {
    if (root->name() == name) {
      return root;
    }
  }
  return nullptr;
}

void EditorTest::frame() {
  answers_run += base->popups.mailbox().drain();
  app->finish_imports();
  base->layouts.run_widgets();
  base->popups.run();
  menus->draw_menu_bar();
}

// `runs` is a total since SetUp, not a count for this call: the second dialog of a test passes 2.
// The loop gives up after 3000 frames, about 6 seconds of sleep, and the assertion then reports
// the shortfall.
void EditorTest::answer_dialog(std::size_t runs) {
  ASSERT_TRUE(chooser->wait_for_runs(runs));
  for (int i = 0; i < 3000 && answers_run < runs; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ui->frame(body());
  }
  ASSERT_EQ(answers_run, runs) << "every answer reached the user-interface thread";
  ui->frames(2, body());
}

void EditorTest::wait_for_imports() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Running out of time is not reported here, so the caller has to check what the import produced.
  while (!app->models_loading().empty() && std::chrono::steady_clock::now() < deadline) {
    ui->frame(body());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ui->frames(2, body());
}

bool EditorTest::front_is(const std::string& title) {
  for (int i = 0; i < 20; ++i) {
    // Both conditions are needed: a pop-up can head the queue before its window has been drawn.
    if (base->popups.front_title() == title && test::ImGuiHarness::window_shown(title)) {
      ui->frames(2, body());
      return true;
    }
    ui->frame(body());
  }
  return false;
}

void EditorTest::type_into(const std::string& window, const std::string& label, const std::string& text) {
  // The click gives the field the keyboard focus; the queued characters are read by the next
  // frame.
  click(window, label);
  ui->io().AddInputCharactersUTF8(text.c_str());
  ui->frames(2, body());
}

} // namespace menus_test
