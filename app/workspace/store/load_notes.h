#pragma once
// What a read of the workspace's tables left out or changed without failing,
// for the load to report.

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel::kelvo {

// The first texts and how many there were in all: a damaged table may hold
// millions of such entries, whose texts would cost more than the table.
struct LoadNotes {
  static constexpr std::size_t kept = 100;

  void add(std::string text) {
    if (texts.size() < kept) {
      texts.push_back(std::move(text));
    }
    ++count;
  }
  void clear() {
    texts.clear();
    count = 0;
  }
  bool empty() const { return count == 0; }

  std::vector<std::string> texts;
  std::size_t count = 0;
};

} // namespace ostrel::kelvo
