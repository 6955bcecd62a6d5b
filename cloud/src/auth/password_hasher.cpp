/*
 * Runs Argon2id password hashing and verification on a fixed pool of worker threads fed by a
 * bounded queue. Callers of hash and verify block in run until a worker has executed their job,
 * and run throws HasherBusy instead of waiting when the queue is full. The constructor starts the
 * workers and hashes a fixed dummy password, which verify_dummy checks against. The destructor
 * lets the workers drain the queue, then joins them.
 */
#include "auth/password_hasher.hpp"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <string>

namespace korvani::cloud::auth {

// Counts refusals across the process and lets one caller log at most every 10 seconds of
// steady-clock time. The first refusal always qualifies. When several threads qualify at once, the
// compare-exchange lets only one of them win.
bool HasherBusy::worth_logging(unsigned long& count_so_far) {
  static std::atomic<unsigned long> refused{0};
  static std::atomic<std::int64_t> last_logged{0};
  count_so_far = ++refused;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  std::int64_t last = last_logged.load();
  return (count_so_far == 1 || now - last >= 10) && last_logged.compare_exchange_strong(last, now);
}

PasswordHasher::Capacity PasswordHasher::default_capacity() {
  // hardware_concurrency may report 0, and the max keeps at least one thread; 8 cores give 4
  // threads and a queue of 8.
  const std::size_t cores = std::thread::hardware_concurrency();
  return Capacity{std::max<std::size_t>(1, cores / 2), 8};
}

PasswordHasher::PasswordHasher()
    : PasswordHasher(crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                     crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) {}

PasswordHasher::PasswordHasher(unsigned long long opslimit, std::size_t memlimit, Capacity capacity)
    : capacity_{std::max<std::size_t>(1, capacity.threads), std::max<std::size_t>(1, capacity.queue)},
      opslimit_(opslimit),
      memlimit_(memlimit) {
  // The workers must be running before the dummy hash, because hash goes through the queue.
  for (std::size_t i = 0; i < capacity_.threads; ++i) threads_.emplace_back([this] { serve(); });
  try {
    dummy_hash_ = hash("korvani-dummy-password");
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    for (auto& thread : threads_) thread.join();
    throw;
  }
}

PasswordHasher::~PasswordHasher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void PasswordHasher::serve() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Workers return only once the queue is empty, so jobs queued before stopping still run and
      // their callers get an answer.
      if (queue_.empty()) return;  // stopping, and nothing left to finish
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // The job runs outside the lock so other callers can enqueue while a hash is computed.
    work();
  }
}

void PasswordHasher::run(const std::function<void()>& work) const {
  // Shared with the hashing thread, which may still be inside the task when this caller has
  // its answer and returns.
  auto task = std::make_shared<std::packaged_task<void()>>(work);
  std::future<void> done = task->get_future();
  {
    std::lock_guard lock(mutex_);
    // The limit counts waiting jobs only; with 4 threads and a queue of 8, up to 12 calls can be
    // in flight before HasherBusy.
    if (queue_.size() >= capacity_.queue) throw HasherBusy();
    queue_.emplace_back([task] { (*task)(); });
  }
  work_ready_.notify_one();
  // The caller's thread blocks here until a worker has finished its job.
  done.get();  // rethrows what `work` threw
}

std::string PasswordHasher::hash(std::string_view password) const {
  std::string result;
  // Capturing by reference is sound because run does not return until the job has finished.
  run([&] {
    char out[crypto_pwhash_argon2id_STRBYTES];
    if (crypto_pwhash_argon2id_str(out, password.data(), password.size(), opslimit_, memlimit_) != 0) {
      throw std::runtime_error("password hashing ran out of memory");
    }
    result = out;
  });
  return result;
}

bool PasswordHasher::verify(std::string_view stored_hash, std::string_view password) const {
  // libsodium wants a NUL-terminated hash.
  const std::string hash_text(stored_hash);
  // Text that is not an Argon2id hash fails at once, without taking a worker.
  if (!hash_text.starts_with("$argon2id$")) return false;
  bool matches = false;
  run([&] {
    matches = crypto_pwhash_argon2id_str_verify(hash_text.c_str(), password.data(), password.size()) == 0;
  });
  return matches;
}

bool PasswordHasher::needs_rehash(std::string_view stored_hash) const {
  const std::string hash_text(stored_hash);
  // libsodium returns -1 for an unreadable hash and 1 for outdated parameters; both are nonzero,
  // so either one asks for a rehash.
  return crypto_pwhash_argon2id_str_needs_rehash(hash_text.c_str(), opslimit_, memlimit_) != 0;
}

// The result is thrown away; only the hashing work is spent.
void PasswordHasher::verify_dummy(std::string_view password) const { (void)verify(dummy_hash_, password); }

}  // namespace korvani::cloud::auth
