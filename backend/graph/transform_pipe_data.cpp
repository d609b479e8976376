/*
 * Keeps a pipe's filter chain and prepares each filter before it joins. Adding and inserting both
 * refuse an empty pointer, take the mutex, give the filter its own common-resources object and
 * then move it into the chain. Readers get raw pointers in chain order, while taking the filters
 * hands over ownership.
 */
#include "backend/graph/transform_pipe_data.h"

#include <stdexcept>
#include <utility>

#include "backend/device/log_throw.h"
#include "backend/graph/pipe_filter_common.h"

namespace ostrel::backend {

TransformPipe::IDataRef::~IDataRef() = default;

namespace transform_pipe {

namespace {
void check_filter(const std::unique_ptr<Filter>& filter) {
  if (!filter) {
    log_throw<std::invalid_argument>("Pipe Filter is Empty");
  }
}
} // namespace

DataRef::DataRef(Device& device_, const std::shared_ptr<PipelineResources>& pipelines,
                 const std::shared_ptr<ShaderResources>& shaders)
    : device(&device_), pipeline_resources(pipelines), shader_resources(shaders) {}

DataRef::~DataRef() = default;

void DataRef::init_filter(Filter& filter) {
  std::unique_ptr<IFilterCommon> common =
      std::make_unique<PipeFilterCommon>(*device, shader_resources, pipeline_resources);
  filter.init(std::move(common));
}

void DataRef::add_filter(std::unique_ptr<Filter>&& filter) {
  check_filter(filter);
  std::lock_guard lock(filters_mutex);
  // Runs with the mutex held, and std::mutex is not recursive, so a filter's init must not call
  // back into this chain.
  init_filter(*filter);
  filters.push_back(std::move(filter));
}

void DataRef::insert_filter(std::unique_ptr<Filter>&& filter, std::uint32_t index) {
  check_filter(filter);
  std::lock_guard lock(filters_mutex);
  // Tested before init, so a refused filter stays untouched with the caller. With three filters,
  // index 2 is the last accepted; an empty chain accepts none.
  if (index >= filters.size()) {
    log_throw<std::invalid_argument>("Insert Filter Index > Fiters Size");
  }
  init_filter(*filter);
  filters.insert(filters.begin() + index, std::move(filter));
}

std::vector<Filter*> DataRef::get_filters() { return snapshot(); }

std::vector<std::unique_ptr<Filter>> DataRef::take_filters() {
  std::lock_guard lock(filters_mutex);
  return std::exchange(filters, {});
}

std::vector<Filter*> DataRef::get_filters() const { return snapshot(); }

std::vector<Filter*> DataRef::snapshot() const {
  std::lock_guard lock(filters_mutex);
  std::vector<Filter*> out;
  out.reserve(filters.size());
  for (const auto& filter : filters) {
    // Non-owning: the pointer is valid only while the filter's owner keeps it.
    out.push_back(filter.get());
  }
  return out;
}

} // namespace transform_pipe
} // namespace ostrel::backend
