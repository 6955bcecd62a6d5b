/*
 * Parses the release feed's JSON into a Manifest and checks only the top-level fields up front: a
 * non-empty version that parse_version accepts, optional notes and pub_date strings, and a
 * platforms object. Platform entries are checked lazily by entry_for, so a malformed entry for
 * some other platform does not reject the feed. raw keeps the whole document so that entry_for can
 * read platforms later.
 */
#include "services/updater/manifest.hpp"

#include "services/updater/rfc3339.hpp"
#include "services/updater/update_error.hpp"
#include "services/updater/version.hpp"

namespace korvani::updater {
namespace {

// A JSON null counts as missing.
bool is_absent(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null();
}

// An empty string is reported just like a missing key, for example "the release feed has no
// version".
std::string required_string(const json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) throw UpdateError(where + " has no " + key);
  if (!it->is_string()) throw UpdateError(where + ": " + key + " must be a string");
  auto value = it->get<std::string>();
  if (value.empty()) throw UpdateError(where + " has no " + key);
  return value;
}

// Absent or null gives nullopt; any present value that is not a string throws.
std::optional<std::string> optional_string(const json& object, const char* key) {
  if (is_absent(object, key)) return std::nullopt;
  const auto& value = object.at(key);
  if (!value.is_string()) throw UpdateError(std::string("the release feed's ") + key + " must be a string");
  return value.get<std::string>();
}

}  // namespace

PlatformEntry Manifest::entry_for(std::string_view platform) const {
  const std::string key(platform);
  // parse_manifest has already required platforms to be an object, so at() finds it for any
  // Manifest it returned.
  const auto& platforms = raw.at("platforms");
  auto entry = platforms.find(key);
  if (entry == platforms.end() || entry->is_null()) {
    throw UpdateError("the release feed has no entry for platform " + key);
  }
  const std::string where = "the release feed's entry for " + key;
  if (!entry->is_object()) throw UpdateError(where + " must be an object");
  return {required_string(*entry, "url", where), required_string(*entry, "signature", where)};
}

Manifest parse_manifest(std::string_view body) {
  Manifest m;
  // With exceptions disabled, a syntax error yields a discarded value, which the next line turns
  // into an UpdateError.
  m.raw = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (m.raw.is_discarded()) throw UpdateError("the release feed is not valid JSON");
  if (!m.raw.is_object()) throw UpdateError("the release feed must be a JSON object");

  m.version = required_string(m.raw, "version", "the release feed");
  // The result is unused; the call is made so that a malformed version throws here.
  parse_version(m.version);
  // Missing or null notes become an empty string.
  m.notes = optional_string(m.raw, "notes").value_or("");
  m.pub_date = optional_string(m.raw, "pub_date");
  if (m.pub_date && !is_rfc3339_date_time(*m.pub_date)) {
    throw UpdateError("invalid pub_date \"" + *m.pub_date +
                      "\" in the release feed: expected an RFC 3339 date and time");
  }
  auto platforms = m.raw.find("platforms");
  if (platforms == m.raw.end() || !platforms->is_object()) {
    throw UpdateError("the release feed has no platforms object");
  }
  return m;
}

}  // namespace korvani::updater
