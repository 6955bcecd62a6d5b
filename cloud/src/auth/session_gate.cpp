/*
 * Remembers, per session id, the answer of session_exists for remember_ seconds under one mutex.
 * The database query runs outside the lock so a slow query does not hold up other lookups. Two
 * callers may therefore query the same session at once, and the later write wins.
 */
#include "auth/session_gate.hpp"

#include "auth/session_store.hpp"

namespace korvani::cloud::auth {
namespace {

constexpr std::size_t kSweepAbove = 10000;

}  // namespace

SessionGate::SessionGate(const Clock& clock, std::chrono::seconds remember)
    : clock_(clock), remember_(remember) {}

bool SessionGate::open(PGconn* conn, const std::string& session_id, const std::string& user_id) {
  const auto now = clock_.now();
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(session_id);
    if (found != entries_.end() && found->second.user_id == user_id &&
        now - found->second.checked < remember_) {
      return found->second.open;
    }
  }
  const bool is_open = session_exists(conn, session_id, user_id);
  std::lock_guard lock(mutex_);
  // Sweeping starts only once the map holds kSweepAbove entries, and then it drops only stale
  // ones. A map of fresh entries can grow past that size.
  sweep(now);
  entries_[session_id] = Entry{user_id, is_open, now};
  return is_open;
}

void SessionGate::forget_session(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  entries_.erase(session_id);
}

void SessionGate::forget_user(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.user_id == user_id; });
}

void SessionGate::sweep(std::chrono::system_clock::time_point now) {
  if (entries_.size() < kSweepAbove) return;
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.checked >= remember_; });
}

}  // namespace korvani::cloud::auth
