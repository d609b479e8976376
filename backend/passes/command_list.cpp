#include "backend/passes/command_list.h"

#include "backend/device/map_at.h"

namespace ostrel::backend {

CommandList::Cursor::Cursor(const CommandList& list)
    : list_(list), current_(list.arguments_.begin()), end_(list.arguments_.end()) {}

std::uint32_t CommandList::Cursor::remaining() const {
  // A current command left untaken is passed by the next next_kind, so it is
  // no longer ahead: a walk that skips its last command then ends.
  const auto size = static_cast<std::uint32_t>(list_.kinds_.size());
  const std::uint32_t ahead = index_ + (taken_ ? 0 : 1);
  return ahead < size ? size - ahead : 0;
}

std::uint32_t CommandList::Cursor::next_kind() {
  // Once past the end there is no argument left to skip; stepping further would
  // leave the list.
  if (!taken_ && current_ != end_) {
    ++current_;
    ++index_;
  }
  taken_ = false;
  return vector_at(list_.kinds_, index_);
}

template <class T> T CommandList::Cursor::take() {
  if (current_ == end_) {
    throw std::bad_any_cast();
  }
  T value = std::any_cast<const T&>(*current_);
  ++current_;
  ++index_;
  taken_ = true;
  return value;
}

cmd_list::Mesh CommandList::Cursor::get_mesh() { return take<cmd_list::Mesh>(); }
cmd_list::Material CommandList::Cursor::get_material() { return take<cmd_list::Material>(); }
Instance CommandList::Cursor::get_instance() { return take<Instance>(); }

void CommandList::add_mesh(cmd_list::Mesh&& mesh) {
  if (!mesh.mesh) {
    return;
  }
  kinds_.push_back(mesh.flag ? flagged_mesh_command : mesh_command);
  arguments_.emplace_back(std::move(mesh));
}

void CommandList::add_material(cmd_list::Material material) {
  kinds_.push_back(material_command);
  arguments_.emplace_back(std::move(material));
}

void CommandList::add_instance(const Instance& instance) {
  kinds_.push_back(instance_command);
  arguments_.emplace_back(instance);
}

void CommandList::append(const CommandList& other) {
  if (&other == this) {
    // A range of a container cannot be inserted into that container.
    const CommandList copy = other;
    append(copy);
    return;
  }
  kinds_.insert(kinds_.end(), other.kinds_.begin(), other.kinds_.end());
  arguments_.insert(arguments_.end(), other.arguments_.begin(), other.arguments_.end());
}

void CommandList::clear() {
  kinds_.clear();
  arguments_.clear();
}

} // namespace ostrel::backend
