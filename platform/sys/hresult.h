#pragma once
// Result codes of the platform interfaces the program was written against.
// The values are the platform's own, so logs and tests read the same codes.

#include <cstdint>
#include <string>

namespace ostrel::platform {

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = int;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr HRESULT hresult(std::uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = hresult(0x80004002u);
constexpr HRESULT E_POINTER = hresult(0x80004003u);
constexpr HRESULT E_FAIL = hresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = hresult(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = hresult(0x80070057u);
constexpr HRESULT RPC_E_CHANGED_MODE = hresult(0x80010106u);

constexpr HRESULT DXGI_ERROR_INVALID_CALL = hresult(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = hresult(0x887A0002u);
constexpr HRESULT DXGI_ERROR_MORE_DATA = hresult(0x887A0003u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = hresult(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = hresult(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = hresult(0x887A0006u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = hresult(0x887A0007u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = hresult(0x887A000Au);
constexpr HRESULT DXGI_ERROR_DRIVER_INTERNAL_ERROR = hresult(0x887A0020u);
constexpr HRESULT DXGI_ERROR_SDK_COMPONENT_MISSING = hresult(0x887A002Du);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The message-table text of a result code, without a trailing line break; for
// codes without one, "IDispatch error #N" (0x80040201..0x8004FFFF) or
// "Unknown error 0xN".
std::string format_message(HRESULT hr);

} // namespace ostrel::platform
