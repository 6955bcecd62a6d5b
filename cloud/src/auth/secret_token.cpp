/*
 * Makes random tokens and the values derived from them, with libsodium. The keyed BLAKE2b of
 * crypto_generichash gives a refresh token's successor, and SHA-256 in hex gives the stored form.
 * successor_key turns the signing secret into a key of the fixed length that successor_token
 * needs.
 */
#include "auth/secret_token.hpp"

#include <sodium.h>

#include "auth/jwt.hpp"

namespace korvani::cloud::auth {

std::string random_token() {
  std::string bytes(32, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return base64url_encode(bytes);
}

std::string successor_key(std::string_view signing_secret) {
  // The fixed prefix keeps this key apart from other hashes of the same secret.
  const std::string input = std::string("korvani refresh token successor\n") + std::string(signing_secret);
  std::string key(crypto_generichash_KEYBYTES, '\0');
  // The key is an unkeyed hash of the input, crypto_generichash_KEYBYTES long.
  crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), key.size(),
                     reinterpret_cast<const unsigned char*>(input.data()), input.size(), nullptr, 0);
  return key;
}

std::string successor_token(std::string_view key, std::string_view token) {
  // A 32-byte output encodes to the same 43-character form as random_token.
  std::string bytes(32, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                     reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     reinterpret_cast<const unsigned char*>(key.data()), key.size());
  return base64url_encode(bytes);
}

std::string token_hash(std::string_view token) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace korvani::cloud::auth
