#pragma once
// Interfaces shared by the host and the filter plug-ins. Both sides compile
// them from this header, so the slot order of every class is part of the
// binary contract: add nothing in between, change no signature.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/image.h"

struct ImGuiContext;
using ImGuiMemAllocFunc = void* (*)(std::size_t sz, void* user_data);
using ImGuiMemFreeFunc = void (*)(void* ptr, void* user_data);

namespace ostrel::kelvo {

class IJsonSerialize {
public:
  virtual ~IJsonSerialize() = default;
  virtual nlohmann::json serialize() = 0;
};

class IJsonDeserialize {
public:
  virtual ~IJsonDeserialize() = default;
  virtual void deserialize(const nlohmann::json& data) = 0;
};

class IPlugin {
public:
  virtual ~IPlugin() = default;
  virtual std::string name() = 0;
};

// What the export "create" returns the address of.
using PluginFactory = std::unique_ptr<IPlugin> (*)();

} // namespace ostrel::kelvo

namespace ostrel::v_filter {

class ImageFilter {
public:
  virtual ~ImageFilter() = default;
  // Frames are packed 8-bit RGBA; the filter changes the frame it is given.
  virtual void process(utils::Image& frame) = 0;
};

class IFilterExecUI {
public:
  virtual ~IFilterExecUI() = default;
  virtual void exec(ImageFilter* filter) = 0;
  virtual std::string name() = 0;
};

// The host only hands a panel filters made by the same library, so the
// downcast needs no check.
template <typename T> class TFilterExecUI : public IFilterExecUI {
public:
  void exec(ImageFilter* filter) override { draw(static_cast<T*>(filter)); }
  virtual void draw(T* filter) = 0;
};

class IFilterSerializer : public kelvo::IJsonSerialize {
public:
  explicit IFilterSerializer(std::string serializer_name) : name(std::move(serializer_name)) {}

  std::string name;
  // Set by the host before each use; not owned.
  ImageFilter* filter = nullptr;
};

class IFilterDeserializer : public kelvo::IJsonDeserialize {
public:
  explicit IFilterDeserializer(std::string deserializer_name) : name(std::move(deserializer_name)) {}

  // The filter built by the last deserialize; empty afterwards.
  virtual std::unique_ptr<ImageFilter> take() { return std::move(held); }

  std::string name;

protected:
  std::unique_ptr<ImageFilter> held;
};

class FltPlugin : public kelvo::IPlugin {
public:
  explicit FltPlugin(std::string_view plugin_name) : name_(plugin_name) {}

  std::string name() override { return name_; }
  virtual std::unique_ptr<ImageFilter> create_filter() = 0;
  virtual std::unique_ptr<IFilterExecUI> create_exec_ui() = 0;
  virtual std::unique_ptr<IFilterSerializer> create_serializer() = 0;
  virtual std::unique_ptr<IFilterDeserializer> create_deserializer() = 0;
  virtual void set_imgui_context(ImGuiContext* context) = 0;
  virtual void set_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) = 0;

private:
  std::string name_;
};

// True for the one frame layout filters work on.
inline bool is_packed_rgba(const utils::Image& frame) { return frame.meta.format == utils::pixel::rgba8; }

} // namespace ostrel::v_filter
