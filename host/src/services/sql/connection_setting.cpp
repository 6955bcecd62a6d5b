#include "services/sql/connection_setting.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/text.hpp"
#include "services/sql/sql_text.hpp"

namespace korvani::sql {
namespace {

// Pragmas whose value belongs to the connection, not to the database file.
// locking_mode is left out on purpose: EXCLUSIVE on every pooled connection would
// make them lock each other out.
constexpr std::array<std::string_view, 19> kConnectionPragmas = {
    "automatic_index",     "busy_timeout",
    "cache_size",          "cache_spill",
    "case_sensitive_like", "cell_size_check",
    "foreign_keys",        "ignore_check_constraints",
    "journal_size_limit",  "legacy_alter_table",
    "mmap_size",           "query_only",
    "recursive_triggers",  "reverse_unordered_selects",
    "secure_delete",       "synchronous",
    "temp_store",          "threads",
    "trusted_schema",
};

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads one name (plain, "quoted", `quoted` or [bracketed]) at `pos`; empty when there is none.
std::string read_name(std::string_view sql, std::size_t& pos) {
  if (pos >= sql.size()) return {};
  char open = sql[pos];
  char close = open == '[' ? ']' : open;
  if (open == '"' || open == '`' || open == '[') {
    auto end = sql.find(close, pos + 1);
    if (end == std::string_view::npos) return {};
    auto name = sql.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    return common::ascii_lower(name);
  }
  auto start = pos;
  while (pos < sql.size() && is_word_char(sql[pos])) ++pos;
  return common::ascii_lower(sql.substr(start, pos - start));
}

}  // namespace

std::optional<std::string> connection_setting_key(std::string_view sql) {
  auto pos = skip_blanks(sql, 0);
  if (read_name(sql, pos) != "pragma") return std::nullopt;
  pos = skip_blanks(sql, pos);
  std::string schema;
  std::string name = read_name(sql, pos);
  pos = skip_blanks(sql, pos);
  if (pos < sql.size() && sql[pos] == '.') {
    pos = skip_blanks(sql, pos + 1);
    schema = std::move(name);
    name = read_name(sql, pos);
    pos = skip_blanks(sql, pos);
  }
  bool assigns = pos < sql.size() && (sql[pos] == '=' || sql[pos] == '(');
  if (!assigns) return std::nullopt;
  if (std::find(kConnectionPragmas.begin(), kConnectionPragmas.end(), name) == kConnectionPragmas.end()) {
    return std::nullopt;
  }
  return schema.empty() ? name : schema + "." + name;
}

}  // namespace korvani::sql
