// One drawn frame of "Workspace Assets" with its texture grid: 500 textures against 12 (the list clips to the
// rows in view, so the long list should cost about what the short one does), and, as the reference, 500 tiles
// drawn without clipping in the same table.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/ui/popup.h"
#include "app/widgets/assets_ui.h"
#include "tests/app/ui/popups/imgui_harness.h"
#include "tests/app/ui/ui-media/asset_store_fakes.h"

namespace {

using namespace ostrel::kelvo;

struct Frame {
  explicit Frame(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      textures.add_texture(
          std::make_shared<ostrel::backend::Texture>(static_cast<std::uint32_t>(i), "tex" + std::to_string(i)));
    }
    widget.set_popup_context(&popups);
    widget.set_access([this] { return AssetsAccess{&materials, &textures, &meshes, nullptr, nullptr, &media}; });
    widget.set_rect({0, 0, 1200, 700});
    widget.set_category(1);
  }

  PopupContext popups{nullptr};
  MediaAssets media;
  test::RecordingMaterials materials;
  test::RecordingTextures textures;
  assets::MeshStore meshes;
  AssetsUI widget{"Workspace Assets"};
};

void run_widget(benchmark::State& state) {
  ostrel::test::ImGuiHarness gui(ImVec2(1280, 720));
  Frame frame(static_cast<std::size_t>(state.range(0)));
  const auto body = [&] { frame.widget.run(); };
  gui.frames(3, body);
  for (auto _ : state) {
    ImGui::NewFrame();
    body();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}

// What the grid would cost drawn whole: every tile of the list in the same table, nothing clipped.
void unclipped_tiles(benchmark::State& state) {
  ostrel::test::ImGuiHarness gui(ImVec2(1280, 720));
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back("tex" + std::to_string(i) + "##" + std::to_string(i));
  }
  const auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 700));
    ImGui::Begin("Reference");
    ImGui::BeginChild("TexturesList", ImVec2(900, 0));
    if (ImGui::BeginTable("MaterialList", 5, ImGuiTableFlags_SizingFixedFit)) {
      for (std::size_t i = 0; i < count; ++i) {
        if (i % 5 == 0) {
          ImGui::TableNextRow();
        }
        ImGui::TableSetColumnIndex(static_cast<int>(i % 5));
        ImGui::Button(names[i].c_str(), ImVec2(90, 90));
      }
      ImGui::EndTable();
    }
    ImGui::EndChild();
    ImGui::End();
  };
  gui.frames(3, body);
  for (auto _ : state) {
    ImGui::NewFrame();
    body();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}

BENCHMARK(run_widget)->Name("AssetsWidget/textures")->Arg(12)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(unclipped_tiles)->Name("Reference/unclipped_tiles")->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace
