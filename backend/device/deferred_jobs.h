#pragma once
// The state of one deferred recording: its native deferred context and
// command list, the jobs run around the list's execution, the staging
// resources it uses, its pipeline source and draw recorder, and the recording
// slot it holds. Destroying it gives the slot back.
//
// Thread rules: filled by the recording thread; executed and destroyed by
// the job thread after submission.
#include <deque>
#include <functional>

#include "backend/device/deferred_slots.h"
#include "backend/device/draw_recorder.h"
#include "backend/device/resource_tank.h"

namespace ostrel::backend {

class DeviceDX11;

class DeferredJobs {
public:
  // Takes over `slot`. A failing native context creation goes through check_hr
  // ("Deferred Context Creation Error").
  DeferredJobs(DeviceDX11& device, DeferredSlot slot);
  DeferredJobs(const DeferredJobs&) = delete;
  DeferredJobs& operator=(const DeferredJobs&) = delete;

  // Pre-execution jobs, the command list under the device mutex, then
  // post-execution jobs, each queue in order.
  void execute();

  DeferredSlot slot; // first member: released last, after everything the recording used
  DeviceDX11& device;
  platform::com_ptr<platform::ID3D11DeviceContext> native_context;
  std::deque<std::function<void()>> pre_jobs;
  platform::com_ptr<platform::ID3D11CommandList> command_list;
  std::deque<std::function<void()>> post_jobs;
  ResourceTank tank;
  PipelineSource pipeline_source;
  DrawRecorder recorder;
};

} // namespace ostrel::backend
