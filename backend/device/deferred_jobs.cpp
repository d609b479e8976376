/*
 * Runs one recorded command list on the immediate context between two job queues, in the order the
 * jobs were queued.
 */
#include "backend/device/deferred_jobs.h"

#include "backend/device/check_hr.h"
#include "backend/device/device_dx11.h"

namespace ostrel::backend {

using namespace platform;

namespace {

com_ptr<ID3D11DeviceContext> make_deferred(ID3D11Device* device) {
  com_ptr<ID3D11DeviceContext> context;
  check_hr(device->CreateDeferredContext(0, context.put()), "Deferred Context Creation Error");
  return context;
}

void run_all(std::deque<std::function<void()>>& jobs) {
  while (!jobs.empty()) {
    // Taken off the queue before it runs, so a job may append further jobs and they run in the
    // same pass.
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    job();
  }
}

} // namespace

DeferredJobs::DeferredJobs(DeviceDX11& device, DeferredSlot slot)
    : slot(std::move(slot)), device(device), native_context(make_deferred(device.native_device())),
      recorder(device, pipeline_source, native_context) {}

void DeferredJobs::execute() {
  run_all(pre_jobs);
  {
    // Held only for the list itself, so jobs run without this lock.
    std::lock_guard lock(device.group.mutex);
    device.group.context->ExecuteCommandList(command_list.get(), FALSE);
  }
  run_all(post_jobs);
}

} // namespace ostrel::backend
