/*
 * Maps resource ids to shared host objects, with every method under one mutex so workers may use
 * it concurrently. Ids count up from 1.
 */
#include "bridge/resource_table.hpp"

namespace korvani::bridge {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  // Erasing drops only the table's reference; holders of the shared_ptr keep the object alive.
  return resources_.erase(rid) > 0;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

}  // namespace korvani::bridge
