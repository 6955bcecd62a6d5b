/*
 * Parses minisign public keys and signatures and verifies data with libsodium's Ed25519. Both
 * parsers take either the file text or Base64 of the whole file, told apart by whether the text
 * starts with the "untrusted comment:" line; the key parser also takes a bare key line. verify
 * first compares key ids. It then checks the file signature over the data, or over its BLAKE2b
 * hash, and finally checks the global signature over that signature followed by the trusted
 * comment. Editing the trusted comment therefore fails verification.
 */
#include "services/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <vector>

#include "services/updater/update_error.hpp"

namespace korvani::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init returns 1 when the library is already initialised, so only a negative result means
// failure.
void ensure_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  // Base64 yields 3 bytes per 4 characters, and the extra 3 cover a final partial group; the
  // vector is shrunk to the decoded length afterwards.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // The end pointer check rejects input where decoding stopped early, so trailing junk after valid
  // Base64 fails instead of being ignored.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Lines of a minisign file, without line ends and without blank lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    // Removes the carriage return of CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim(line).empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool starts_with_comment(std::string_view text) { return trim(text).starts_with(kUntrustedPrefix); }

// The text of a minisign file given either as is or as Base64 of the file.
std::optional<std::string> file_text(std::string_view text) {
  // Text that already starts with the comment is used as is; otherwise the whole trimmed input
  // must decode, and the decoded text must itself start with the comment.
  if (starts_with_comment(text)) return std::string(text);
  auto decoded = decode_base64(trim(text));
  if (!decoded) return std::nullopt;
  std::string decoded_text(decoded->begin(), decoded->end());
  if (!starts_with_comment(decoded_text)) return std::nullopt;
  return decoded_text;
}

[[noreturn]] void bad_key(std::string_view why) {
  throw UpdateError("the update public key is invalid: " + std::string(why));
}

[[noreturn]] void bad_signature(std::string_view why) {
  throw UpdateError(std::string(kSignatureFailed) + ": " + std::string(why));
}

// A key line decodes to 42 bytes: 2 algorithm bytes, an 8-byte key id and the 32-byte Ed25519 key.
PublicKey key_from_line(std::string_view line) {
  auto bytes = decode_base64(trim(line));
  if (!bytes || bytes->size() != 42) bad_key("expected a minisign public key");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') bad_key("unsupported key algorithm");
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

}  // namespace

PublicKey parse_public_key(std::string_view text) {
  if (auto file = file_text(text)) {
    const auto lines = lines_of(*file);
    // Blank lines were dropped by lines_of, so extra blank lines are tolerated, but any other
    // extra line fails.
    if (lines.size() != 2) bad_key("expected a comment line and a key line");
    return key_from_line(lines[1]);
  }
  return key_from_line(text);
}

Signature parse_signature(std::string_view text) {
  const auto file = file_text(text);
  if (!file) bad_signature("the signature is not a minisign signature");
  const auto lines = lines_of(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix)) {
    bad_signature("the signature file is incomplete");
  }
  const auto sig = decode_base64(trim(lines[1]));
  // 74 bytes are 2 algorithm bytes, the 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74) bad_signature("the signature line is malformed");
  const auto global = decode_base64(trim(lines[3]));
  if (!global || global->size() != 64) bad_signature("the trusted comment signature is malformed");

  Signature s;
  const std::string_view algorithm(reinterpret_cast<const char*>(sig->data()), 2);
  if (algorithm == "ED")
    s.prehashed = true;
  else if (algorithm == "Ed")
    s.prehashed = false;
  else
    bad_signature("unsupported signature algorithm");
  std::copy_n(sig->begin() + 2, 8, s.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, s.signature.begin());
  // The comment is kept untrimmed, because the global signature covers these exact bytes.
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global->begin(), global->end(), s.global_signature.begin());
  return s;
}

void verify(std::span<const unsigned char> data, const Signature& signature, const PublicKey& key) {
  ensure_sodium();
  // Comparing ids first gives a clearer message when the file was signed with a different key.
  if (signature.key_id != key.key_id) {
    bad_signature("signed with key " + key_id_hex(signature.key_id) + ", expected key " +
                  key_id_hex(key.key_id));
  }

  // crypto_generichash_BYTES_MAX is 64, the full BLAKE2b-512 output that "ED" signatures cover.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  std::span<const unsigned char> message = data;
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    // message now refers to hash, which lives until the function returns.
    message = hash;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    throw UpdateError(kSignatureFailed);
  }

  // The global signature is over the 64 signature bytes followed by the trusted comment's bytes.
  std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    bad_signature("the trusted comment was altered");
  }
}

std::string key_id_hex(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number in upper-case hex without
  // leading zeros, so an id is recognisable next to the key file's comment.
  std::string hex;
  // Bytes are read last to first, so a little-endian id whose first byte is 0x01 and the rest zero
  // gives "0000000000000001", which is then cut to "1".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", *it);
    hex += digits;
  }
  const auto first = hex.find_first_not_of('0');
  // An all-zero id would otherwise become an empty string, so it is returned as "0".
  return first == std::string::npos ? "0" : hex.substr(first);
}

}  // namespace korvani::updater
