#include "auth/password_hasher.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvani::cloud::auth {
namespace {

class GateHold {
 public:
  explicit GateHold(std::counting_semaphore<>& gate) : gate_(gate) { gate_.acquire(); }
  ~GateHold() { gate_.release(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  std::counting_semaphore<>& gate_;
};

std::ptrdiff_t concurrent_hashes() {
  return std::max<std::ptrdiff_t>(2, static_cast<std::ptrdiff_t>(std::thread::hardware_concurrency()));
}

}  // namespace

PasswordHasher::PasswordHasher()
    : PasswordHasher(crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                     crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) {}

PasswordHasher::PasswordHasher(unsigned long long opslimit, std::size_t memlimit)
    : gate_(std::make_shared<std::counting_semaphore<>>(concurrent_hashes())),
      opslimit_(opslimit),
      memlimit_(memlimit) {
  dummy_hash_ = hash("korvani-dummy-password");
}

std::string PasswordHasher::hash(std::string_view password) const {
  char out[crypto_pwhash_argon2id_STRBYTES];
  const GateHold hold(*gate_);
  if (crypto_pwhash_argon2id_str(out, password.data(), password.size(), opslimit_, memlimit_) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool PasswordHasher::verify(std::string_view stored_hash, std::string_view password) const {
  // libsodium wants a NUL-terminated hash.
  const std::string hash_text(stored_hash);
  if (!hash_text.starts_with("$argon2id$")) return false;
  const GateHold hold(*gate_);
  return crypto_pwhash_argon2id_str_verify(hash_text.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::needs_rehash(std::string_view stored_hash) const {
  const std::string hash_text(stored_hash);
  return crypto_pwhash_argon2id_str_needs_rehash(hash_text.c_str(), opslimit_, memlimit_) != 0;
}

void PasswordHasher::verify_dummy(std::string_view password) const { (void)verify(dummy_hash_, password); }

}  // namespace korvani::cloud::auth
