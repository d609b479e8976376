#pragma once
// Which graphics adapter the device runs on: the NVIDIA or AMD adapter with
// the most dedicated memory, else the first one enumerated.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/dxgi_factory.h"

namespace ostrel::backend {

struct AdapterCandidate {
  bool preferred = false;
  std::uint64_t dedicated_video_memory = 0;
  std::uint32_t index = 0;
  std::wstring description;
};

// Description begins with "NVIDIA" or "AMD" (case-sensitive).
bool is_preferred_adapter(const std::wstring& description);
// Candidates in choice order (a stable sort); the first one wins.
std::vector<AdapterCandidate> order_adapters(std::vector<AdapterCandidate> candidates);
// The chosen adapter of `factory`, logged as "Choosen Adapter {}".
// Failures: excpt::ResourceAllocationError "No DxAdapters" / "Problem Retreived GI Adapter".
platform::com_ptr<platform::IDXGIAdapter> choose_adapter(platform::IDXGIFactory* factory);

} // namespace ostrel::backend
