#pragma once
// The base of every render filter of a pipe's chain, and the pipe's shared resources that each
// filter receives.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/pass_base/render_graph_records.h"
#include "backend/pass_base/texture.h"
#include "base/image.h"

namespace ostrel::backend {

struct Camera;
struct Screen;
struct MeshWrapper;
class Device;
class Shader;
class GraphicsPipeline;

// What a pipe shares with each of its filters: the device, a unit plane and box, named shaders and
// pipelines. Implemented by PipeFilterCommon.
class IFilterCommon {
public:
  IFilterCommon() = default;
  IFilterCommon(const IFilterCommon&) = delete;
  IFilterCommon& operator=(const IFilterCommon&) = delete;
  virtual ~IFilterCommon();

  virtual std::shared_ptr<MeshWrapper> get_plane_mesh() const = 0;
  virtual std::shared_ptr<MeshWrapper> get_box_mesh() const = 0;
  virtual Device& get_device() = 0;
  virtual Device& get_device() const = 0;
  virtual std::shared_ptr<Shader> get_shader(std::string_view name) const = 0;
  // The pipeline of shader `name` for targets of `size`.
  virtual std::shared_ptr<GraphicsPipeline> get_pipeline(std::string_view name, const utils::ImgSize& size) const = 0;
};

// One stage of a pipe: takes the previous stage's targets and returns its own.
class Filter {
public:
  // The targets that filters hand to one another; copies share the textures. `shown_at`: steady microseconds at
  // which the frame that drew the picture took the scene (0: not known).
  struct PassTarget {
    std::vector<std::shared_ptr<Texture>> color;
    std::shared_ptr<Texture> depth;
    std::int64_t shown_at = 0;
  };

  Filter() = default;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;
  virtual ~Filter();

  // Called once when the filter joins a pipe; the filter may keep `common`.
  virtual void init(std::unique_ptr<IFilterCommon>&& common) = 0;
  // Runs the filter for one frame; the base passes its input through.
  virtual PassTarget process(const Camera& camera, const Screen& screen, const PassTarget& input);
  // Whether process looks at its input's pictures. A filter that draws a picture of its own from nothing says
  // no; when the first filter of a pipe does, the pipe's camera is neither drawn nor copied for it.
  virtual bool reads_input() const { return true; }
  // Whether the filter needs the camera's picture at the camera's own size (a recording, a window of its own).
  // One that only draws over the picture says no; when every filter of a pipe does, the camera is drawn no
  // larger than the pipe's screen.
  virtual bool needs_camera_size() const { return true; }
  // The size the filter takes the picture at when it scales whatever it gets to a size of its own (a recording's
  // picture size); the camera is then drawn no larger than the largest of these and the pipe's screen.
  virtual std::optional<utils::ImgSize> picture_size() const { return std::nullopt; }
  // Whether what the filter draws is the editor's own (the selection, its handles), for the pipe's screen only.
  // Such filters run after every other one of the chain, so that no output takes what they draw; each must
  // draw into a texture of its own, as outputs may still be reading the picture it gets.
  virtual bool editor_only() const { return false; }
  // The graph target the filter wants used instead of `target`; the base keeps `target`. The
  // leading arguments are the frame's camera, screen and the filter's input.
  virtual RenderGraphTarget graph_target(const Camera& camera, const Screen& screen, const PassTarget& input,
                                         const RenderGraphTarget& target);
};

} // namespace ostrel::backend
