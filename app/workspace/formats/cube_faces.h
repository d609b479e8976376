#pragma once
// The order of a cube map's six images. A cube texture holds its faces in slice order: right, left, top, bottom,
// front, back (+x, -x, +y, -y, +z, -z). The skybox pop-up gathers them, and saved files hold them, in the order
// front, back, left, right, top, bottom: every workspace saved so far has them so.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace ostrel::kelvo {

// The cube slice of each image in the saved order.
inline constexpr std::array<std::size_t, 6> cube_slice_of_face{4, 5, 1, 0, 2, 3};

// Six images in the saved order put into slice order; any other count is returned as it is.
template <typename T> std::vector<T> faces_to_cube_slices(std::vector<T> faces) {
  if (faces.size() != cube_slice_of_face.size()) {
    return faces;
  }
  std::vector<T> slices(faces.size());
  for (std::size_t face = 0; face < faces.size(); ++face) {
    slices[cube_slice_of_face[face]] = std::move(faces[face]);
  }
  return slices;
}

// Six cube slices put into the saved order; any other count is returned as it is.
template <typename T> std::vector<T> cube_slices_to_faces(std::vector<T> slices) {
  if (slices.size() != cube_slice_of_face.size()) {
    return slices;
  }
  std::vector<T> faces(slices.size());
  for (std::size_t face = 0; face < faces.size(); ++face) {
    faces[face] = std::move(slices[cube_slice_of_face[face]]);
  }
  return faces;
}

} // namespace ostrel::kelvo
