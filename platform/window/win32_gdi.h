#pragma once
// The bitmap and icon calls a window icon is made with: 32-bit DIB sections
// (BI_RGB or BI_BITFIELDS with 8-bit masks), monochrome mask bitmaps, icons
// made of both. Objects live in process memory; any thread.

#include <cstdint>
#include <vector>

#include "platform/window/win32_types.h"

namespace ostrel::platform {

// The screen's device context (the only one there is).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

// A 32-bit top-down (negative height) or bottom-up bitmap whose pixel memory
// is returned in *bits; null for other depths or compressions.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Bitmaps of 1 or 32 bits per pixel, zero-filled when `bits` is null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
BOOL DeleteObject(HGDIOBJ object);

// An icon from a colour bitmap (its alpha, or the mask where the colour has
// none) and a mask bitmap of the same size.
HICON CreateIconIndirect(const ICONINFO* info);
BOOL DestroyIcon(HICON icon);

// Appends the icon as a _NET_WM_ICON entry: width, height, ARGB pixels top-down.
void append_icon_entry(HICON icon, std::vector<std::uint32_t>& entries);

} // namespace ostrel::platform
