#pragma once
// The input side of a capture source that can take the editor's mouse and keyboard.

#include <chrono>

namespace ostrel::m_inter {

class Iinput {
public:
  virtual ~Iinput() = default;
  virtual std::chrono::milliseconds get_input_response_time() const = 0;
  virtual void set_input_response_time(const std::chrono::milliseconds& time) = 0;
};

} // namespace ostrel::m_inter
