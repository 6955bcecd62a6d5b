/*
 * Parses select= into SelectItem values: '*', or a column with an optional alias before a single
 * ':' and an optional '::' cast limited to kCastTypes. parse_select skips blanks around items,
 * caps their number and rewraps GrammarError as a parse failure, while select_item refuses
 * embedded resources and JSON paths; canonical_cast_type maps a written cast to the SQL type name
 * stored in the item.
 */
#include "rest/parse_select.hpp"

#include <array>
#include <utility>

#include "rest/api_error.hpp"
#include "rest/limits.hpp"
#include "rest/parse_text.hpp"

namespace korvani::cloud::rest {
namespace {

// The left side is what a request may write, the right side the SQL name used; lookup is exact and
// case-sensitive, so "INT" is not found.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kCastTypes{{
    {"text", "text"},
    {"varchar", "text"},
    {"int", "integer"},
    {"int4", "integer"},
    {"integer", "integer"},
    {"int2", "smallint"},
    {"smallint", "smallint"},
    {"int8", "bigint"},
    {"bigint", "bigint"},
    {"numeric", "numeric"},
    {"float4", "real"},
    {"real", "real"},
    {"float8", "double precision"},
    {"bool", "boolean"},
    {"boolean", "boolean"},
    {"date", "date"},
    {"timestamptz", "timestamp with time zone"},
    {"json", "json"},
    {"jsonb", "jsonb"},
    {"uuid", "uuid"},
}};

void skip_blanks(Cursor& cursor) {
  while (cursor.peek() == ' ' || cursor.peek() == '\t' || cursor.peek() == '\n' || cursor.peek() == '\r') {
    cursor.advance();
  }
}

SelectItem select_item(Cursor& cursor) {
  SelectItem item;
  // A '*' returns the item as default-constructed, with no column, alias or cast set.
  if (cursor.accept('*')) return item;
  std::string name = cursor.identifier();
  // A single ':' marks an alias while '::' is a cast: "total:totalAmount" makes total the alias,
  // and "amount::text" keeps amount as the column.
  if (cursor.peek() == ':' && cursor.rest().substr(0, 2) != "::") {
    cursor.advance();
    item.alias = std::move(name);
    skip_blanks(cursor);
    if (cursor.peek() == '*') cursor.fail("an alias needs a column");
    name = cursor.identifier();
  }
  // '(' or '!' after a name marks an embedded resource, refused with
  // errors::embedding_unsupported.
  if (cursor.peek() == '(' || cursor.peek() == '!') throw ApiException(errors::embedding_unsupported(name));
  if (cursor.rest().substr(0, 2) == "->") cursor.fail("JSON paths are not supported");
  item.column = std::move(name);
  if (cursor.accept("::")) {
    // The type may also be quoted, since identifier accepts "\"int\"", and a cast may follow an
    // alias, as in "a:b::text".
    const std::string type = cursor.identifier();
    const std::string_view canonical = canonical_cast_type(type);
    if (canonical.empty()) cursor.fail("cast to \"" + type + "\" is not supported");
    item.cast = std::string(canonical);
  }
  return item;
}

}  // namespace

std::string_view canonical_cast_type(std::string_view name) {
  for (const auto& [alias, type] : kCastTypes) {
    if (alias == name) return type;
  }
  return {};
}

std::vector<SelectItem> parse_select(std::string_view text) {
  std::vector<SelectItem> items;
  try {
    Cursor cursor(text);
    skip_blanks(cursor);
    // An empty or blank-only select= yields no items.
    if (cursor.done()) return items;
    do {
      // A trailing comma fails in select_item with "expected a column name".
      skip_blanks(cursor);
      if (items.size() >= limits::kMaxSelectItems) cursor.fail("too many select items");
      items.push_back(select_item(cursor));
      skip_blanks(cursor);
    } while (cursor.accept(','));
    cursor.expect_end();
  } catch (const GrammarError& e) {
    throw ApiException(errors::parse_failure("select parameter", std::string(text), e.what()));
  }
  return items;
}

}  // namespace korvani::cloud::rest
