#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace korvani::cloud::server {

// Keeps the number of open client connections under a cap set below the process's descriptor
// limit, so that the service always has descriptors left for its database connections and for
// the next request. A connection at the cap pushes out the one that has waited longest for a
// request; when every connection is busy, the newcomer is turned away instead.
class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
 public:
  // The place of one open connection; it gives the place back when destroyed.
  class Slot {
   public:
    explicit Slot(std::shared_ptr<ConnectionLimiter> limiter) : limiter_(std::move(limiter)) {}
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The connection waits for a request and may be shed: `shed` closes it. It is called at most
    // once, from whichever thread admits a newcomer, and must only post work to the connection.
    void idle(std::function<void()> shed);
    // The connection is reading or serving a request (or was upgraded) and is not shed.
    void busy();

   private:
    friend class ConnectionLimiter;
    std::shared_ptr<ConnectionLimiter> limiter_;
    std::list<Slot*>::iterator position_;
    bool is_idle_ = false;
    bool counted_ = true;
    std::function<void()> shed_;
  };

  explicit ConnectionLimiter(std::size_t max_connections);

  // A place for a new connection, or nothing when the cap is reached and no idle connection
  // could be shed.
  std::shared_ptr<Slot> admit();

  // Sheds the longest-idle connection, if there is one (for when accepting ran out of
  // descriptors). Answers whether one was shed.
  bool shed_one();

  std::size_t open() const;
  std::size_t max() const { return max_; }

 private:
  // Takes the longest-idle slot out of the count and returns its shed function; empty if none.
  std::function<void()> take_idle_locked();

  const std::size_t max_;
  mutable std::mutex mutex_;
  std::size_t open_ = 0;
  std::list<Slot*> idle_;  // longest idle first
};

// Raises the soft limit of open descriptors to the hard limit where that is allowed, and returns
// the soft limit in force afterwards.
std::size_t raise_descriptor_limit();

// The connection cap for a descriptor limit: what remains after `reserved` descriptors (database
// connections, files, the listening socket), and at least a handful.
std::size_t connection_cap(std::size_t descriptor_limit, std::size_t reserved);

}  // namespace korvani::cloud::server
