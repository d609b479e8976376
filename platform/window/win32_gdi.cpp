/*
 * Emulates the small part of GDI that a window icon needs, with pixels in ordinary process memory.
 * CreateDIBSection and CreateBitmap make bitmaps, CreateIconIndirect copies a colour and a mask
 * bitmap into one top-down ARGB array, and append_icon_entry writes that array out. Each bitmap
 * and icon is recorded in a mutex-guarded set until it is deleted, and the delete calls erase it
 * there before they free the memory.
 */
#include "platform/window/win32_gdi.h"

#include <cstring>
#include <mutex>
#include <set>

namespace ostrel::platform {

struct HDC__ {};

// CreateDIBSection hands out the data pointer of bits, so resizing the vector after creation would
// leave the caller with a dangling pointer.
struct HBITMAP__ {
  int width = 0;
  int height = 0;
  int bits_per_pixel = 32;
  bool bottom_up = false;
  std::vector<std::uint8_t> bits;

  std::size_t row_bytes() const {
    // Mask rows are padded to 16 bits: a width of 17 gives (17 + 15) / 16 = 2 words, so 4 bytes.
    return bits_per_pixel == 1 ? ((static_cast<std::size_t>(width) + 15) / 16) * 2
                               : static_cast<std::size_t>(width) * 4;
  }
};

struct HICON__ {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb; // top-down
};

namespace {

HDC__ screen_dc;

// Live bitmaps and icons, so that a stale handle is refused. Lock: `mutex`.
struct Objects {
  std::mutex mutex;
  std::set<HBITMAP> bitmaps;
  std::set<HICON> icons;
};

Objects& objects() {
  static Objects o;
  return o;
}

bool live_bitmap(HBITMAP b) {
  std::lock_guard lock(objects().mutex);
  return objects().bitmaps.count(b) != 0;
}

HBITMAP keep(HBITMAP__* b) {
  std::lock_guard lock(objects().mutex);
  objects().bitmaps.insert(b);
  return b;
}

// Pixel (x, y), counted from the top, of a 32-bit bitmap as 0xAARRGGBB.
std::uint32_t pixel32(const HBITMAP__& b, int x, int y) {
  // A bottom-up bitmap stores its last row first: with height 4, y = 0 reads stored row 3.
  const int row = b.bottom_up ? b.height - 1 - y : y;
  std::uint32_t v = 0;
  std::memcpy(&v, b.bits.data() + static_cast<std::size_t>(row) * b.row_bytes() + static_cast<std::size_t>(x) * 4, 4);
  return v;
}

bool mask_bit(const HBITMAP__& b, int x, int y) {
  const std::uint8_t byte = b.bits[static_cast<std::size_t>(y) * b.row_bytes() + static_cast<std::size_t>(x) / 8];
  // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by 7 - 2 =
  // 5.
  return (byte >> (7 - x % 8)) & 1;
}

} // namespace

HDC GetDC(HWND) { return &screen_dc; }
int ReleaseDC(HWND, HDC dc) { return dc == &screen_dc ? 1 : 0; }

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  if (bits) {
    *bits = nullptr;
  }
  if (!info || usage != DIB_RGB_COLORS) {
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biBitCount != 32 ||
      (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)) {
    return nullptr;
  }
  if (h.biCompression == BI_BITFIELDS) {
    // Masks follow a plain header, or are part of the V4/V5 header.
    DWORD masks[3];
    // Twelve bytes are read right after the 40-byte header, so a caller using BI_BITFIELDS must
    // supply them there even with a plain header.
    std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof masks);
    if (masks[0] != 0x00FF0000 || masks[1] != 0x0000FF00 || masks[2] != 0x000000FF) {
      return nullptr;
    }
  }
  auto* b = new HBITMAP__;
  b->width = h.biWidth;
  b->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  b->bottom_up = h.biHeight > 0;
  b->bits.assign(b->row_bytes() * static_cast<std::size_t>(b->height), 0);
  if (bits) {
    *bits = b->bits.data();
  }
  return keep(b);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) {
    return nullptr;
  }
  auto* b = new HBITMAP__;
  b->width = width;
  b->height = height;
  b->bits_per_pixel = static_cast<int>(bits_per_pixel);
  b->bits.assign(b->row_bytes() * static_cast<std::size_t>(height), 0);
  if (bits) {
    // The source must hold bits.size() bytes with the row padding of row_bytes(): a mask 17 wide
    // and 2 high takes 8.
    std::memcpy(b->bits.data(), bits, b->bits.size());
  }
  return keep(b);
}

BOOL DeleteObject(HGDIOBJ object) {
  auto* b = static_cast<HBITMAP>(object);
  {
    std::lock_guard lock(objects().mutex);
    // Erasing first means that a null, unknown or already deleted handle returns FALSE without
    // being dereferenced, and that only one of two racing calls frees the bitmap.
    if (!objects().bitmaps.erase(b)) {
      return FALSE;
    }
  }
  delete b;
  return TRUE;
}

HICON CreateIconIndirect(const ICONINFO* info) {
  if (!info || !live_bitmap(info->hbmColor) || !live_bitmap(info->hbmMask)) {
    return nullptr;
  }
  const HBITMAP__& colour = *info->hbmColor;
  const HBITMAP__& mask = *info->hbmMask;
  if (colour.bits_per_pixel != 32 || mask.bits_per_pixel != 1 || mask.width != colour.width ||
      mask.height != colour.height) {
    return nullptr;
  }
  auto* icon = new HICON__;
  icon->width = colour.width;
  icon->height = colour.height;
  icon->argb.resize(static_cast<std::size_t>(colour.width) * static_cast<std::size_t>(colour.height));
  bool any_alpha = false;
  for (int y = 0; y < colour.height; ++y) {
    for (int x = 0; x < colour.width; ++x) {
      const std::uint32_t v = pixel32(colour, x, y);
      // A single pixel with non-zero alpha makes the whole bitmap count as having alpha, and the
      // mask bits are then ignored.
      any_alpha = any_alpha || (v >> 24) != 0;
      icon->argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(colour.width) + static_cast<std::size_t>(x)] =
          v;
    }
  }
  if (!any_alpha) {
    // A colour bitmap without alpha is opaque where the mask is clear.
    for (int y = 0; y < colour.height; ++y) {
      for (int x = 0; x < colour.width; ++x) {
        auto& v = icon->argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(colour.width) +
                             static_cast<std::size_t>(x)];
        // A set mask bit gives fully transparent 0; a clear one keeps the colour, so 0x00102030
        // becomes 0xFF102030.
        v = mask_bit(mask, x, y) ? 0 : (v | 0xFF000000u);
      }
    }
  }
  std::lock_guard lock(objects().mutex);
  objects().icons.insert(icon);
  return icon;
}

BOOL DestroyIcon(HICON icon) {
  {
    std::lock_guard lock(objects().mutex);
    if (!objects().icons.erase(icon)) {
      return FALSE;
    }
  }
  delete icon;
  return TRUE;
}

void append_icon_entry(HICON icon, std::vector<std::uint32_t>& entries) {
  // The lock is held through the copy, so DestroyIcon on another thread cannot free the pixels
  // meanwhile.
  std::lock_guard lock(objects().mutex);
  if (!objects().icons.count(icon)) {
    return;
  }
  entries.push_back(static_cast<std::uint32_t>(icon->width));
  entries.push_back(static_cast<std::uint32_t>(icon->height));
  entries.insert(entries.end(), icon->argb.begin(), icon->argb.end());
}

} // namespace ostrel::platform
