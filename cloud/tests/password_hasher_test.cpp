/*
 * Tests PasswordHasher through one default instance shared by every test. Its hashes must be
 * argon2id strings whose encoded cost meets a floor, verify must accept only the exact password,
 * stored values that are not argon2id must count as no match, and needs_rehash must flag a hash
 * made with different limits while it still verifies.
 */
#include "auth/password_hasher.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>

namespace korvani::cloud::auth {
namespace {

// Hashing at full cost takes a moment; one hasher and one hash serve the whole suite.
const PasswordHasher& hasher() {
  // A function-local static is built once, on the first call.
  static const PasswordHasher instance;
  return instance;
}

TEST(PasswordHasher, UsesArgon2idAtLeastAtOwaspCost) {
  const std::string hash = hasher().hash("correct horse");
  std::smatch match;
  // Reads memory in KiB, iterations and parallelism from the encoded prefix; memory must be at
  // least 19456 KiB and iterations at least 2.
  ASSERT_TRUE(std::regex_search(hash, match, std::regex(R"(^\$argon2id\$v=19\$m=(\d+),t=(\d+),p=(\d+)\$)")))
      << hash;
  EXPECT_GE(std::stoul(match[1]), 19u * 1024u) << "memory in KiB";
  EXPECT_GE(std::stoul(match[2]), 2u) << "iterations";
  EXPECT_EQ(hash.find("correct horse"), std::string::npos);
}

TEST(PasswordHasher, VerifiesOnlyTheRightPassword) {
  const std::string hash = hasher().hash("correct horse");
  EXPECT_TRUE(hasher().verify(hash, "correct horse"));
  for (const char* wrong : {"correct hors", "correct horse ", "Correct horse", ""}) {
    EXPECT_FALSE(hasher().verify(hash, wrong)) << wrong;
  }
  // Two hashes of one password differ (random salt), and both verify.
  const std::string again = hasher().hash("correct horse");
  EXPECT_NE(again, hash);
  EXPECT_TRUE(hasher().verify(again, "correct horse"));
}

TEST(PasswordHasher, TreatsStoredValuesThatAreNotArgon2idAsNoMatch) {
  // An argon2i hash counts as no match too, as do empty, plain, other-scheme and truncated values.
  for (const char* stored : {"", "correct horse", "$2a$10$abcdefghijklmnopqrstuv",
                             "$argon2i$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA", "$argon2id$broken"}) {
    EXPECT_FALSE(hasher().verify(stored, "correct horse")) << stored;
  }
}

TEST(PasswordHasher, AsksForRehashWhenTheCostChanged) {
  // The minimum libsodium limits give a hash that the default hasher still verifies, because
  // argon2 reads the cost from the hash itself, but that it flags for rehashing.
  const PasswordHasher cheap(crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN);
  const std::string old_hash = cheap.hash("pw");
  EXPECT_TRUE(hasher().needs_rehash(old_hash));
  EXPECT_FALSE(hasher().needs_rehash(hasher().hash("pw")));
  EXPECT_TRUE(hasher().verify(old_hash, "pw"));
}

}  // namespace
}  // namespace korvani::cloud::auth
