#pragma once
// What the View menu needs of a screen widget: its keep-aspect-ratio switch. The Screen Display implements it;
// a widget under the "Screen" category without it gets no "Maintain Aspect Ratio" item.
//
// Thread rules: user-interface thread only.

namespace ostrel::kelvo {

class IAspectRatioView {
public:
  virtual ~IAspectRatioView() = default;
  virtual bool get_maintain_aspect_ratio() const = 0;
  virtual void set_maintain_aspect_ratio(bool keep) = 0;
};

} // namespace ostrel::kelvo
