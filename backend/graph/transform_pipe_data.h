#pragma once
// The data object behind a pipe record: the bound camera and screen ids and the owned filter chain.
//
// Thread rules: `filters_mutex` guards `filters` (add_filter, insert_filter, get_filters). The ids
// are plain values written and read without it, on the thread that drives the renderer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "backend/graph/transform_pipe.h"

namespace ostrel::backend {

class PipelineResources;
class ShaderResources;

namespace transform_pipe {

class DataRef : public TransformPipe::IDataRef {
public:
  // The device must outlive the object; each filter added gets a PipeFilterCommon over these.
  DataRef(Device& device_, const std::shared_ptr<PipelineResources>& pipelines,
          const std::shared_ptr<ShaderResources>& shaders);
  ~DataRef() override;

  void set_camera(const Camera& camera) override { camera_id = camera.id; }
  void set_screen(const Screen& screen) override { screen_id = screen.id; }
  std::uint32_t get_camera_id() const override { return camera_id; }
  std::uint32_t get_screen_id() const override { return screen_id; }
  void add_filter(std::unique_ptr<Filter>&& filter) override;
  // An index not below the chain's length: logged, then std::invalid_argument
  // "Insert Filter Index > Fiters Size"; the chain is unchanged.
  void insert_filter(std::unique_ptr<Filter>&& filter, std::uint32_t index) override;
  std::vector<Filter*> get_filters() override;
  std::vector<Filter*> get_filters() const override;
  std::vector<std::unique_ptr<Filter>> take_filters() override;

  Device* device;
  std::shared_ptr<PipelineResources> pipeline_resources;
  std::shared_ptr<ShaderResources> shader_resources;
  std::uint32_t camera_id = 0;
  std::uint32_t screen_id = 0;
  std::vector<std::unique_ptr<Filter>> filters;
  mutable std::mutex filters_mutex;

private:
  // Hands `filter` a common-resources object of its own.
  void init_filter(Filter& filter);
  std::vector<Filter*> snapshot() const;
};

} // namespace transform_pipe
} // namespace ostrel::backend
