#pragma once
// Basic value types shared by the platform stand-ins (windows, GPU).

#include <cstddef>
#include <cstdint>

#include "platform/sys/hresult.h"

namespace ostrel::platform {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using FLOAT = float;
using UINT8 = std::uint8_t;
using SIZE_T = std::size_t;
using HANDLE = void*;
using WCHAR = wchar_t; // 32 bits here: wide text is one unit per code point

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

} // namespace ostrel::platform
