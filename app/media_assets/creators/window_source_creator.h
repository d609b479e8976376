#pragma once
// "Window Source": one top-level window captured as a live source.
// Description: "WinSourceCreator\n" followed by the window title; properties "Name" (whole title) and "Contains"
// (part of the title) find the window again when its title has changed.

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo {

class WindowSourceCreator final : public ISourceCreator {
public:
  std::string get_name() const override { return "Window Source"; }
  // Tries "Contains", then "Name", then the title in the description.
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override;
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) override;
  bool owns(std::string_view config) override;
};

} // namespace ostrel::kelvo
