/*
 * Lists the factory's adapters, sorts them by preference and returns the first. A candidate
 * carries only the description, memory size and enumeration index, so the winner is fetched from
 * the factory a second time.
 */
#include "backend/device/adapter_choice.h"

#include <algorithm>

#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"
#include "platform/sys/wide_text.h"

namespace ostrel::backend {

using namespace platform;

bool is_preferred_adapter(const std::wstring& description) {
  return description.starts_with(L"NVIDIA") || description.starts_with(L"AMD");
}

std::vector<AdapterCandidate> order_adapters(std::vector<AdapterCandidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const AdapterCandidate& a, const AdapterCandidate& b) {
    // Two adapters that are not preferred compare as equal, whatever their memory, and the stable
    // sort keeps their enumeration order. With 2 GB not preferred, 8 GB preferred and 12 GB
    // preferred at indices 0, 1 and 2, the order becomes 2, 1, 0.
    return a.preferred && (!b.preferred || a.dedicated_video_memory > b.dedicated_video_memory);
  });
  return candidates;
}

com_ptr<IDXGIAdapter> choose_adapter(IDXGIFactory* factory) {
  std::vector<AdapterCandidate> candidates;
  for (UINT i = 0;; ++i) {
    com_ptr<IDXGIAdapter> adapter;
    if (factory->EnumAdapters(i, adapter.put()) == DXGI_ERROR_NOT_FOUND) {
      break;
    }
    DXGI_ADAPTER_DESC desc{};
    adapter->GetDesc(&desc);
    AdapterCandidate c;
    c.description = desc.Description;
    c.preferred = is_preferred_adapter(c.description);
    c.dedicated_video_memory = desc.DedicatedVideoMemory;
    c.index = i;
    candidates.push_back(std::move(c));
  }
  // The front() below needs at least one candidate.
  if (candidates.empty()) {
    log_throw<excpt::ResourceAllocationError>("No DxAdapters");
  }
  const AdapterCandidate winner = order_adapters(std::move(candidates)).front();
  get_device_logger()->info("Choosen Adapter {}", platform::sys::utf8_from_wide(winner.description));
  com_ptr<IDXGIAdapter> adapter;
  // The index was stored at enumeration, so sorting does not affect it.
  if (FAILED(factory->EnumAdapters(winner.index, adapter.put()))) {
    log_throw<excpt::ResourceAllocationError>("Problem Retreived GI Adapter");
  }
  return adapter;
}

} // namespace ostrel::backend
