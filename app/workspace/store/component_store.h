#pragma once
// The workspace's component table ("components.json"): every component the
// written objects use, by position, with a serializer per component class.

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "app/workspace/store/dev_obj_store.h"
#include "app/workspace/store/load_notes.h"
#include "app/workspace/store/serializer_interfaces.h"
#include "plugins/framework/plugin_contract.h"

namespace ostrel::kelvo {

class ComponentStore : public ICompStore,
                       public IJsonSerialize,
                       public ICompSerializerQuery,
                       public IJsonDeserialize,
                       public UniqueIndexStore<CompStorePack> {
public:
  ComponentStore() = default;
  ComponentStore(const ComponentStore&) = delete;
  ComponentStore& operator=(const ComponentStore&) = delete;

  std::optional<std::uint32_t> index_of(const CompStorePack& pack) override;
  CompStorePack get(std::uint32_t index) override;
  // Adds what the component refers to first (its serializer's add_refs), then the component.
  void add(const CompStorePack& pack) override;
  void add_serializer(std::unique_ptr<IComponentSerializer> serializer, const std::type_info& type) override;
  std::uint64_t unique_id(const CompStorePack& pack) const override;

  // {"Components": [{"data", "key"}, ...]}, or null when empty.
  nlohmann::json serialize() override;
  // Appends the table's components in file order. An element whose key names
  // no serializer fails the read: the positions after it would shift.
  void deserialize(const nlohmann::json& data) override;
  // Appends the component of one element of the table. A number beyond a
  // float's range is read as the nearest float and said in `skipped`.
  void deserialize_entry(const nlohmann::json& element);

  // The serializer registered under the name, or null.
  IComponentSerializer* serializer_named(const std::string& name) const;

  // What a read left out or changed without failing, one text each (a
  // component its serializer made nothing of, a number beyond float range, an
  // object's reference past the table), for the load to report; the reader
  // empties it.
  LoadNotes skipped;

private:
  std::map<std::type_index, std::unique_ptr<IComponentSerializer>> serializers;
};

} // namespace ostrel::kelvo
