#pragma once
// "Recorded Presentation": image-sequence files played as input-advanced sources.
// Description: "Sparse_Frame_Source\n" followed by the path; a "File_Path" property wins over it.

#include "app/media_assets/creators/creator.h"

namespace ostrel::kelvo {

class SparseFrameSourceCreator final : public ISourceCreator {
public:
  std::string get_name() const override { return "Recorded Presentation"; }
  // Fails "SFR Import Error" without a path and "SFR No File '{}'" for a missing file; the given name is not used.
  ResultWrap create(std::string_view config, std::string_view name, const Properties& properties) override;
  ResultWrap import(const std::shared_ptr<source_creator::IQuery>& query) override;
  bool owns(std::string_view config) override;
};

} // namespace ostrel::kelvo
