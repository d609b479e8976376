#include "service_fixture.h"

#include <cstdlib>
#include <random>

#include "backend/graph/backend.h"
#include "backend/graph/renderer_impl.h"
#include "engine/pipe_component.h"

namespace service_test {
namespace {

// Holds the default directory in memory, so setting it reports success without writing a file, and
// each newly started editor begins from the same path again.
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

// The makers for the presentation window and the recording capture `this` to append to `made`, so
// this object must stay at its address while they can be called.
RecordingBase::RecordingBase(std::shared_ptr<IAppService> service) : popups(std::move(service)) {
  makers.skybox = [] { return std::make_unique<TitledPopUp>("SkyBox Create"); };
  makers.import_3d = [] { return std::make_unique<TitledPopUp>("Import 3D"); };
  makers.ext_window = [this](std::shared_ptr<engine::PipeComponent> pipe, bool start) {
    made.push_back({"ext window", pipe, start, std::nullopt});
    return std::make_unique<TitledPopUp>("Presentation Window Size");
  };
  makers.recording = [this](std::shared_ptr<engine::PipeComponent> pipe, bool start,
                            const std::optional<RecordingSetup>& setup) {
    made.push_back({"recording", pipe, start, setup});
    return std::make_unique<TitledPopUp>("Streamer PopUp");
  };
}

void ServiceTest::SetUp() {
  // Set before anything here could open audio, so SDL needs no sound hardware; the final 1
  // overrides a value already in the environment.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto renderer = std::make_unique<backend::Backend>();
  renderer->device = backend::create_device();
  renderer->renderer =
      std::make_unique<backend::RendererImpl>(*renderer->device, KELVO_RESOURCES_DIR "/materials.json");
  backend::set_backend(std::move(renderer));
  start_editor();
}

// Pointers a test took from the old app or scene must be fetched again afterwards.
void ServiceTest::restart() {
  base.reset();
  service.reset();
  app.reset();
  engine.reset();
  start_editor();
}

void ServiceTest::start_editor() {
  engine = std::make_unique<EngineController>();
  app = std::make_unique<AppBackend>(engine.get(), std::make_unique<FixedConfig>());
  service = std::make_shared<AppServiceImpl>(
      *app, window, nullptr,
      std::make_unique<FileExplorer>(std::vector<std::shared_ptr<platform::dialogs::IChooser>>{chooser}));
  base = std::make_shared<RecordingBase>(service);
  service->set_ui_base(base);
  app->init_editor();
}

void ServiceTest::TearDown() {
  base.reset();
  service.reset();
  // The back end lets the scene's players and recorders go while its media manager is still there, as it does in
  // the program. Objects taken out of the scene here would escape that: the render system keeps them until its
  // next refresh, and their players would end after the media manager.
  app.reset();
  engine.reset();
  backend::reset_backend();
  if (!temp_.empty()) {
    std::error_code ignored;
    fs::remove_all(temp_, ignored);
  }
}

// Created on first use under a random suffix, so tests running side by side are unlikely to share
// it; TearDown skips removal while the path is still empty.
const fs::path& ServiceTest::temp_dir() {
  if (temp_.empty()) {
    std::random_device random;
    temp_ = fs::temp_directory_path() / ("kelvo_service_" + std::to_string(random()));
    fs::create_directories(temp_);
  }
  return temp_;
}

std::shared_ptr<engine::PipeComponent> ServiceTest::editor_pipe() const {
  return app->get_editor_objects().pipe->get_component<engine::PipeComponent>();
}

std::vector<std::string> ServiceTest::root_names() const {
  std::vector<std::string> names;
  for (const auto& root : std::as_const(engine->scene()).root_objects()) {
    names.push_back(root->name());
  }
  return names;
}

} // namespace service_test
