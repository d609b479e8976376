#pragma once
// One object's mesh drawn in one pass. A mesh that lacks a vertex stream the pass's pipeline reads
// (a mesh without normals in a light pass, one without any vertices) is left out of that pass
// alone, so that one object the pass cannot draw never costs the camera its picture.
//
// Thread rules: any recording thread; one mutex guards the record of meshes left out.
#include <cstdint>
#include <string_view>

#include "backend/device/device_context.h"

namespace ostrel::backend {

// Draws `mesh` in the pass called `pass`, or leaves it out: logged the first time per pass and
// mesh, counted every time.
void draw_object_mesh(IDeviceContext<1>& context, std::uint32_t mesh, std::string_view pass);

// Draws left out so far, in every pass.
std::uint64_t object_draws_left_out();

} // namespace ostrel::backend
