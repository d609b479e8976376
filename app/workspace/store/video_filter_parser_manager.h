#pragma once
// The registry of filter serializers and deserializers by name, filled by the
// user interface from the plug-ins it loads.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "plugins/framework/plugin_contract.h"

namespace ostrel::kelvo {

class IVideoFilterService {
public:
  virtual ~IVideoFilterService() = default;
  virtual void add_serializer(std::unique_ptr<ostrel::v_filter::IFilterSerializer> serializer) = 0;
  // The first one added under exactly this name; owned by the service.
  virtual std::optional<ostrel::v_filter::IFilterSerializer*> get_serializer(std::string_view name) = 0;
  virtual void add_deserializer(std::unique_ptr<ostrel::v_filter::IFilterDeserializer> deserializer) = 0;
  virtual std::optional<ostrel::v_filter::IFilterDeserializer*> get_deserializer(std::string_view name) = 0;
  // Destroys every serializer and deserializer.
  virtual void clear() = 0;
};

class VideoFilterParserManager : public IVideoFilterService {
public:
  void add_serializer(std::unique_ptr<ostrel::v_filter::IFilterSerializer> serializer) override;
  std::optional<ostrel::v_filter::IFilterSerializer*> get_serializer(std::string_view name) override;
  void add_deserializer(std::unique_ptr<ostrel::v_filter::IFilterDeserializer> deserializer) override;
  std::optional<ostrel::v_filter::IFilterDeserializer*> get_deserializer(std::string_view name) override;
  void clear() override;

private:
  std::vector<std::unique_ptr<ostrel::v_filter::IFilterSerializer>> serializers;
  std::vector<std::unique_ptr<ostrel::v_filter::IFilterDeserializer>> deserializers;
};

} // namespace ostrel::kelvo
