#pragma once
// The virtual webcam calls, backed by a v4l2loopback output device: other
// programs open the loopback node as an ordinary camera. A camera is the
// first loopback node that accepts the size in one of the written formats.
//
// Thread rules: a camera is used by one thread at a time; different cameras
// are independent. scLastError is per thread.

#include <string>

namespace ostrel::platform::vcam {

using scCamera = void*;

// A camera of that size, or null when no loopback device takes it (the
// reason is then in scLastError).
scCamera scCreateCamera(int width, int height, float framerate);

// Sends one picture of width × height × 3 bytes of B, G, R, rows top-down
// without padding; the bytes are copied before the call returns. False when
// the device refused it (the reason in scLastError).
bool scSendFrame(scCamera camera, const void* image_bits);

void scDeleteCamera(scCamera camera);

std::string scLastError();

// The driver name a loopback node reports.
inline constexpr const char* loopback_driver = "v4l2 loopback";

} // namespace ostrel::platform::vcam
