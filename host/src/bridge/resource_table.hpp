#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "bridge/command_error.hpp"

namespace korvani::bridge {

// Host objects that the page refers to by a numeric resource id (`rid`).
class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);

  // Throws CommandError when the id is unknown or names another kind of object.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    auto found = std::dynamic_pointer_cast<T>(find(rid));
    if (!found) throw CommandError("resource id " + std::to_string(rid) + " is invalid");
    return found;
  }

  // Returns false when the id was not held.
  bool close(std::uint32_t rid);
  std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(std::uint32_t rid) const;

  mutable std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

}  // namespace korvani::bridge
