#pragma once
// The base of every render filter of a pipe's chain.

#include <memory>
#include <vector>

#include "backend/graph/texture.h"

namespace ostrel::backend {

struct Camera;
struct Screen;

// The shared resources of a pipe handed to each of its filters; the pipe machinery defines it.
class IFilterCommon {
public:
  virtual ~IFilterCommon() = default;
};

// One stage of a pipe: takes the previous stage's targets and returns its own.
class Filter {
public:
  // The targets that filters hand to one another; copies share the textures.
  struct PassTarget {
    std::vector<std::shared_ptr<Texture>> color;
    std::shared_ptr<Texture> depth;
  };

  virtual ~Filter() = default;
  // Called once when the filter joins a pipe.
  virtual void init(std::unique_ptr<IFilterCommon>&& common) = 0;
  // Runs the filter for one frame; the base passes its input through.
  virtual PassTarget process(const Camera& camera, const Screen& screen, const PassTarget& input);
};

} // namespace ostrel::backend
