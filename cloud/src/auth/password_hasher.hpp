#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvani::cloud::auth {

// Every hashing thread is busy and the queue in front of them is full: the caller should be
// answered "too many requests" and try again shortly.
class HasherBusy : public std::runtime_error {
 public:
  HasherBusy() : std::runtime_error("password hashing is at capacity") {}

  // Whether this refusal should be logged: the first of a flood and then one every ten seconds,
  // so that a flood shows in the log without filling it. Counts every call.
  static bool worth_logging(unsigned long& count_so_far);
};

// Argon2id password hashes in the PHC string form ($argon2id$v=19$m=...,t=...,p=1$...).
// The default cost is libsodium's INTERACTIVE level (t=2, m=64 MiB), above OWASP's minimum of
// t=2, m=19 MiB.
//
// Hashes run on a few threads of their own behind a short queue. Each takes a core and its
// memory limit for tens of milliseconds, so a flood of sign-ups must neither take every core
// nor hold the request threads that serve everyone else: callers beyond the queue are refused
// with HasherBusy at once instead of waiting.
class PasswordHasher {
 public:
  struct Capacity {
    std::size_t threads;
    std::size_t queue;  // hashes waiting for a thread, beyond which callers are refused
  };

  // Half the cores (at least one) and a queue of eight.
  static Capacity default_capacity();

  PasswordHasher();
  PasswordHasher(unsigned long long opslimit, std::size_t memlimit, Capacity capacity = default_capacity());
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // The most callers that can be inside hash() or verify() at once; the rest get HasherBusy.
  std::size_t max_waiting() const { return capacity_.threads + capacity_.queue; }

  // Throws HasherBusy, or std::runtime_error when the hash cannot be computed (out of memory).
  std::string hash(std::string_view password) const;

  // False for a wrong password and for anything that is not a valid hash. Throws HasherBusy.
  bool verify(std::string_view stored_hash, std::string_view password) const;

  // True when `stored_hash` was made with other parameters than this hasher's.
  bool needs_rehash(std::string_view stored_hash) const;

  // Spends the time of one verification, so that an unknown account answers as slowly as a
  // known one and sign-in timing does not reveal which addresses exist. Throws HasherBusy.
  void verify_dummy(std::string_view password) const;

 private:
  // Runs `work` on a hashing thread and waits for it; throws HasherBusy when the queue is full.
  void run(const std::function<void()>& work) const;
  void serve();

  Capacity capacity_;
  unsigned long long opslimit_;
  std::size_t memlimit_;
  std::string dummy_hash_;
  mutable std::mutex mutex_;
  mutable std::condition_variable work_ready_;
  mutable std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace korvani::cloud::auth
