#pragma once
// Keeps the staging resources and generated images of one recording alive
// until its job state is destroyed. One recording thread at a time.
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/image.h"
#include "platform/gpu/d3d11_resources.h"

namespace ostrel::backend {

class ResourceTank {
public:
  struct IResource {
    virtual ~IResource() = default;
  };
  template <class T> struct TResource : IResource {
    explicit TResource(T v) : value(std::move(v)) {}
    T value;
  };
  using StagingTexture = platform::com_ptr<platform::ID3D11Texture2D>;

  // Returns the index of the added holder.
  std::size_t add_texture(StagingTexture texture) { return add(std::move(texture)); }
  std::size_t add_image(std::unique_ptr<utils::Image> image) { return add(std::move(image)); }
  // std::out_of_range past the end; std::invalid_argument "Type Cast Not Found" for another type.
  const StagingTexture& texture(std::size_t index) const {
    auto* holder = dynamic_cast<const TResource<StagingTexture>*>(resources_.at(index).get());
    if (!holder) {
      throw std::invalid_argument("Type Cast Not Found");
    }
    return holder->value;
  }
  std::size_t size() const { return resources_.size(); }

private:
  template <class T> std::size_t add(T value) {
    resources_.push_back(std::make_unique<TResource<T>>(std::move(value)));
    return resources_.size() - 1;
  }
  std::vector<std::unique_ptr<IResource>> resources_;
};

} // namespace ostrel::backend
