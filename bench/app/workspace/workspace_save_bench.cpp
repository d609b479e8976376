// Whole workspace saves on lavapipe. BM_SaveRoots: a show of 40,000 root
// objects against one of 10,000 in the same run; the save should grow with
// the show (within six times), not with its square. BM_SaveBesideUserFiles:
// the same show saved into a folder that also holds 20,000 files of the
// user's, against one that holds none; what the save does not write should
// cost next to nothing (within two times).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <unistd.h>

#include "app/media_assets/media_assets.h"
#include "app/workspace/manager/workspace_manager.h"
#include "bench_editor.h"
#include "engine/scene.h"
#include "engine/translation_component.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;
namespace fs = std::filesystem;

using workspace_bench::Editor;

fs::path bench_folder(const std::string& name) {
  return fs::temp_directory_path() / ("kelvo_save_bench_" + std::to_string(::getpid()) + "_" + name);
}

// `roots` root objects, each with a translation component of its own, and one editor object among them.
void fill_scene(Editor& editor, std::size_t roots) {
  for (std::size_t i = 0; i < roots; ++i) {
    auto object = editor.scene.create_obj_named("Object " + std::to_string(i));
    object->add_component(std::make_shared<engine::TranslationComponent>());
    editor.scene.add_obj(object, nullptr);
  }
  auto camera = editor.scene.create_obj_named("Main Camera");
  editor.scene.add_obj(camera, nullptr);
  editor.manager->set_editor_objects({camera});
}

void save_each_round(benchmark::State& state, Editor& editor, const fs::path& folder) {
  for (auto _ : state) {
    const WorkspaceResult result = editor.manager->save(folder.string());
    if (!result.ok) {
      state.SkipWithError(result.message.c_str());
      break;
    }
  }
}

void BM_SaveRoots(benchmark::State& state) {
  const auto roots = static_cast<std::size_t>(state.range(0));
  Editor editor;
  fill_scene(editor, roots);
  const fs::path folder = bench_folder(std::to_string(roots));
  // Saved once first: the timed saves replace a show, as saves in the editor mostly do.
  if (!editor.manager->save(folder.string()).ok) {
    state.SkipWithError("the show was not saved");
    return;
  }
  save_each_round(state, editor, folder);
  state.counters["roots"] = static_cast<double>(roots);
  fs::remove_all(folder);
}
BENCHMARK(BM_SaveRoots)->Arg(10'000)->Arg(40'000)->Iterations(2)->Unit(benchmark::kMillisecond);

// Arg: how many empty files of the user's the folder holds beside the show.
void BM_SaveBesideUserFiles(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  Editor editor;
  fill_scene(editor, 2'000);
  const fs::path folder = bench_folder("files" + std::to_string(files));
  if (!editor.manager->save(folder.string()).ok) {
    state.SkipWithError("the show was not saved");
    return;
  }
  fs::create_directories(folder / "takes");
  for (std::size_t i = 0; i < files; ++i) {
    std::ofstream(folder / (i % 2 == 0 ? fs::path("take_" + std::to_string(i) + ".mp4")
                                       : fs::path("takes") / ("still_" + std::to_string(i) + ".png")));
  }
  save_each_round(state, editor, folder);
  state.counters["user_files"] = static_cast<double>(files);
  fs::remove_all(folder);
}
BENCHMARK(BM_SaveBesideUserFiles)->Arg(0)->Arg(20'000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
