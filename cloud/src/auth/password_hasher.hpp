#pragma once

#include <cstddef>
#include <memory>
#include <semaphore>
#include <string>
#include <string_view>

namespace korvani::cloud::auth {

// Argon2id password hashes in the PHC string form ($argon2id$v=19$m=...,t=...,p=1$...).
// The default cost is libsodium's INTERACTIVE level (t=2, m=64 MiB), above OWASP's minimum of
// t=2, m=19 MiB.
class PasswordHasher {
 public:
  PasswordHasher();
  PasswordHasher(unsigned long long opslimit, std::size_t memlimit);

  // Throws std::runtime_error when the hash cannot be computed (out of memory).
  std::string hash(std::string_view password) const;

  // False for a wrong password and for anything that is not a valid hash.
  bool verify(std::string_view stored_hash, std::string_view password) const;

  // True when `stored_hash` was made with other parameters than this hasher's.
  bool needs_rehash(std::string_view stored_hash) const;

  // Spends the time of one verification, so that an unknown account answers as slowly as a
  // known one and sign-in timing does not reveal which addresses exist.
  void verify_dummy(std::string_view password) const;

 private:
  // Each hash holds `memlimit` bytes while it runs; this caps how many run at once, so a
  // burst of sign-ins cannot exhaust memory.
  std::shared_ptr<std::counting_semaphore<>> gate_;
  unsigned long long opslimit_;
  std::size_t memlimit_;
  std::string dummy_hash_;
};

}  // namespace korvani::cloud::auth
