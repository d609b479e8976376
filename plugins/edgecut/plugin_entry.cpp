// Plug-in entry point. The filter itself is not built yet, so the factory
// address is null and the host skips this library.

extern "C" __attribute__((visibility("default"))) void* create() { return nullptr; }
