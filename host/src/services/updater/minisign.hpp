#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvani::updater {

inline constexpr const char* kSignatureFailed = "The signature verification failed";

using KeyId = std::array<unsigned char, 8>;

// A minisign Ed25519 public key.
struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

// A minisign signature: "ED" signs the BLAKE2b-512 hash of the file, the legacy
// "Ed" signs the file itself. The global signature covers the file signature
// followed by the trusted comment.
struct Signature {
  bool prehashed = true;
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// Accepts Base64 of the whole public-key file (comment line and key line), the
// key file's text, or the bare Base64 key line. Throws UpdateError when malformed.
PublicKey parse_public_key(std::string_view text);

// Accepts Base64 of the whole .minisig file or the file's text. Throws UpdateError
// starting with kSignatureFailed when malformed.
Signature parse_signature(std::string_view text);

// Checks `data` against `signature` made by `key`, including the trusted comment.
// Throws UpdateError starting with kSignatureFailed on any mismatch.
void verify(std::span<const unsigned char> data, const Signature& signature, const PublicKey& key);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_hex(const KeyId& id);

}  // namespace korvani::updater
