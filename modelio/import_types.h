#pragma once
// The argument types the importer's entry points and stages share.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel::engine {
class Scene;
}

namespace ostrel::backend {
class Texture;
}

namespace ostrel::modelIO {

// Returns the application's scene; called whenever an object is made or added.
using SceneGetter = std::function<engine::Scene&()>;
// Known textures, each with the path string by which a model may name it.
using TextureMap = std::map<std::shared_ptr<backend::Texture>, std::string>;
// Asked for a model texture the texture map does not hold; may return none.
using TextureLoader = std::function<std::shared_ptr<backend::Texture>(std::string_view)>;

// Thrown by a texture loader for a texture it found but could not read, which it has logged:
// the texture is missing, and nothing more is said of it.
struct TextureUnreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

} // namespace ostrel::modelIO
