#pragma once
// The crop rectangle and last frame size shared by the panel (user-interface
// thread) and process (frame threads): one small lock, whole-value copies.

#include <cstdint>
#include <mutex>

#include "base/image.h"
#include "plugins/framework/frame_rows.h"

namespace ostrel::v_filter {

struct CropRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const CropRect&) const = default;
};

// Whether `r` lies wholly inside a `width` × `height` frame and is not empty.
inline bool rect_inside_frame(const CropRect& r, std::int64_t width, std::int64_t height) {
  return r.x >= 0 && r.y >= 0 && r.x <= width - 1 && r.y <= height - 1 && r.w >= 1 && r.h >= 1 &&
         std::int64_t{r.x} + r.w <= width && std::int64_t{r.y} + r.h <= height;
}

// The panel's test: no negative value, and within the last frame seen.
inline bool rect_fits_size(const CropRect& r, const utils::ImgSize& size) {
  const auto width = static_cast<std::int64_t>(static_cast<std::int32_t>(size.width));
  const auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(size.height));
  return r.x >= 0 && r.y >= 0 && r.w >= 0 && r.h >= 0 && std::int64_t{r.x} + r.w <= width &&
         std::int64_t{r.y} + r.h <= height;
}

class CropState {
public:
  CropState() = default;

  CropRect rect() const {
    const std::lock_guard lock(mutex_);
    return rect_;
  }
  void set_rect(const CropRect& r) {
    const std::lock_guard lock(mutex_);
    rect_ = r;
  }
  void set_top_left(std::int32_t x, std::int32_t y) {
    const std::lock_guard lock(mutex_);
    rect_.x = x;
    rect_.y = y;
  }
  void set_crop_dim(std::int32_t w, std::int32_t h) {
    const std::lock_guard lock(mutex_);
    rect_.w = w;
    rect_.h = h;
  }
  utils::ImgSize frame_size() const {
    const std::lock_guard lock(mutex_);
    return frame_size_;
  }
  // Records the frame's size and returns the rectangle to cut it with.
  CropRect begin_frame(const utils::ImgSize& size) {
    const std::lock_guard lock(mutex_);
    frame_size_ = size;
    return rect_;
  }

private:
  mutable std::mutex mutex_;
  CropRect rect_{0, 0, 100, 100};
  utils::ImgSize frame_size_{};
};

} // namespace ostrel::v_filter
