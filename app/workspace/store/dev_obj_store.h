#pragma once
// The indexed stores whose positions the workspace files use as references:
// an ordered list without duplicates, items compared by a 64-bit identity.
//
// Thread rules: none; the stores are used on the main thread only.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace ostrel::kelvo {

template <typename T> class IDevObjStore {
public:
  virtual ~IDevObjStore() = default;
  // Appends the item unless one of the same identity is present.
  virtual void add(const T& item) = 0;
  virtual void clear() = 0;
  // Position of the first item of the same identity.
  virtual std::optional<std::uint32_t> find(const T& item) = 0;
  // Throws std::out_of_range "invalid vector subscript" past the end.
  virtual T get(std::uint32_t index) = 0;
  virtual std::uint32_t size() = 0;
  virtual std::vector<T> get_all() = 0;
  virtual std::vector<T> get_all() const = 0;
  virtual std::uint64_t unique_id(const T& item) const = 0;
};

// The store template: items in insertion order, and beside each one a record
// of the extra types Ext with default values.
template <typename T, typename... Ext> class UniqueIndexStore : public IDevObjStore<T> {
public:
  using ExtRecord = std::tuple<Ext...>;

  void add(const T& item) override {
    if (!find(item)) {
      items.push_back(item);
      ext.emplace_back();
    }
  }
  void clear() override {
    items.clear();
    ext.clear();
    forget_positions();
  }
  std::optional<std::uint32_t> find(const T& item) override {
    const std::uint64_t id = this->unique_id(item);
    // Items appended since the last look (subclasses append directly too) join the index first.
    for (; indexed < items.size(); ++indexed) {
      positions.try_emplace(this->unique_id(items[indexed]), static_cast<std::uint32_t>(indexed));
    }
    if (const auto hit = positions.find(id); hit != positions.end() && this->unique_id(items[hit->second]) == id) {
      return hit->second;
    }
    if (id != 0 && !positions.contains(id)) {
      return std::nullopt;
    }
    // An identity that changed after it was indexed (a material gone reads as 0): the list itself decides.
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (this->unique_id(items[i]) == id) {
        return static_cast<std::uint32_t>(i);
      }
    }
    return std::nullopt;
  }
  T get(std::uint32_t index) override {
    check(index);
    return items[index];
  }
  std::uint32_t size() override { return static_cast<std::uint32_t>(items.size()); }
  std::vector<T> get_all() override { return items; }
  std::vector<T> get_all() const override { return items; }

  // Takes out the item at `index`; those after it move up one place.
  void remove(std::uint32_t index) {
    check(index);
    items.erase(items.begin() + index);
    ext.erase(ext.begin() + index);
    forget_positions();
  }

protected:
  void check(std::uint32_t index) const {
    if (index >= items.size()) {
      throw std::out_of_range("invalid vector subscript");
    }
  }

  std::vector<T> items;
  std::vector<ExtRecord> ext;

private:
  void forget_positions() {
    positions.clear();
    indexed = 0;
  }

  // The first position of each identity among items[0, indexed), so that a lookup costs the same in a store
  // of any size (a save looks up every component it writes).
  std::unordered_map<std::uint64_t, std::uint32_t> positions;
  std::size_t indexed = 0;
};

} // namespace ostrel::kelvo
