#pragma once
// "Monitor Source": one monitor captured as a live source. Description: "MntSourceCreator\n" followed by the
// monitor name; the properties are kept but never consulted.

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo {

class MonitorSourceCreator final : public ISourceCreator {
public:
  std::string get_name() const override { return "Monitor Source"; }
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override;
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) override;
  bool owns(std::string_view config) override;
};

} // namespace ostrel::kelvo
