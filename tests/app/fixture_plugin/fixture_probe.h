#pragma once
// What a fixture plug-in library records of the host's calls, read by the
// tests through the library's "fixture_probe" export.

struct ImGuiContext;

namespace fixture {

struct Probe {
  ImGuiContext* context = nullptr;
  void* alloc_func = nullptr;
  void* free_func = nullptr;
  void* user_data = nullptr;
  int context_calls = 0;
  int plugins_alive = 0;
};

using ProbeFn = Probe* (*)();

} // namespace fixture
