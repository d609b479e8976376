#pragma once
// Device resources that renderer records refer to; the device layer defines them.

namespace ostrel::backend {

class Texture;
class Mesh;
class ISurfaceContext;

} // namespace ostrel::backend
