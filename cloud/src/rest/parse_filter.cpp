/*
 * Reads the `[not.]op.value` half of a filter, both for a top-level parameter and for a leaf
 * inside an or()/and() group. filter_operation takes an optional not. prefix, reads a lowercase
 * operator name, then reads the value in one of three ways: an in.(...) list, a group value that
 * stops at an unbalanced ',' or ')', or the whole rest of a top-level parameter. parse_filter runs
 * it over a fresh Cursor, demands that nothing is left, and turns any GrammarError into a parse
 * failure quoting column=text.
 */
#include "rest/parse_filter.hpp"

#include <array>
#include <utility>

#include "common/text.hpp"
#include "rest/api_error.hpp"
#include "rest/limits.hpp"

namespace korvani::cloud::rest {
namespace {

// Matched against the whole lowercase word that operator_name reads, so the order of entries does
// not matter and "gte" is never taken for "gt".
constexpr std::array<std::pair<std::string_view, FilterOp>, 13> kOperators{{
    {"eq", FilterOp::Eq},
    {"neq", FilterOp::Neq},
    {"gte", FilterOp::Gte},
    {"gt", FilterOp::Gt},
    {"lte", FilterOp::Lte},
    {"lt", FilterOp::Lt},
    {"like", FilterOp::Like},
    {"ilike", FilterOp::Ilike},
    {"in", FilterOp::In},
    {"match", FilterOp::Match},
    {"imatch", FilterOp::Imatch},
    {"is", FilterOp::Is},
    {"isdistinct", FilterOp::IsDistinct},
}};

// Reads letters a-z only, so in "eq.5" it stops at the '.', and an upper-case or empty name fails;
// fail throws, so no return is needed after the loop.
FilterOp operator_name(Cursor& cursor) {
  std::string name;
  while (!cursor.done() && cursor.peek() >= 'a' && cursor.peek() <= 'z') {
    name += cursor.peek();
    cursor.advance();
  }
  for (const auto& [text, op] : kOperators) {
    if (text == name) return op;
  }
  cursor.fail("unknown operator \"" + name + "\"");
}

// Unquoted value inside a group: stops at ',' or ')' unless they sit inside balanced parentheses,
// so a search text such as "box (large)" survives.
std::string group_value(Cursor& cursor) {
  // A leading double quote switches to Cursor::quoted, whose backslash escapes let the value hold
  // ',' or ')' freely.
  if (cursor.peek() == '"') return cursor.quoted();
  std::string value;
  int depth = 0;
  while (!cursor.done()) {
    const char c = cursor.peek();
    // Only a ',' or ')' at depth zero ends the value, and that ')' is never consumed, so depth
    // cannot drop below zero; in "box (large)),x" the inner ')' takes depth from 1 to 0 and is
    // kept, and the next ')' ends the value.
    if (depth == 0 && (c == ',' || c == ')')) break;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    value += c;
    cursor.advance();
  }
  return value;
}

// `(a,"b,c",d)`: elements are double-quoted or run up to the next ',' or ')'.
std::vector<std::string> in_list(Cursor& cursor) {
  std::vector<std::string> values;
  cursor.expect('(');
  // "()" gives an empty list rather than one empty element.
  if (cursor.accept(')')) return values;
  do {
    // Checked before each element, so kMaxListItems values pass and the next one throws.
    if (values.size() >= limits::kMaxListItems) {
      throw ApiException(errors::too_complex("An in-list may hold at most " +
                                             std::to_string(limits::kMaxListItems) + " values"));
    }
    if (cursor.peek() == '"') {
      values.push_back(cursor.quoted());
      // continue in a do-while jumps straight to the condition, so a quoted element must be
      // followed directly by ',' or ')'.
      continue;
    }
    std::string value;
    // Unquoted elements neither track parentheses nor take escapes; "(a,,b)" yields an empty
    // middle element.
    while (!cursor.done() && cursor.peek() != ',' && cursor.peek() != ')') {
      value += cursor.peek();
      cursor.advance();
    }
    values.push_back(std::move(value));
  } while (cursor.accept(','));
  cursor.expect(')');
  return values;
}

IsValue is_value(std::string_view raw, Cursor& cursor) {
  // Case is ignored: "NULL" and "Null" both give IsValue::Null.
  const std::string text = common::ascii_lower(raw);
  if (text == "null") return IsValue::Null;
  if (text == "not_null") return IsValue::NotNull;
  if (text == "true") return IsValue::True;
  if (text == "false") return IsValue::False;
  if (text == "unknown") return IsValue::Unknown;
  cursor.fail("is. takes null, not_null, true, false or unknown");
}

}  // namespace

Filter filter_operation(Cursor& cursor, std::string column, bool in_group) {
  Filter filter;
  filter.column = std::move(column);
  // not. is only recognised before the operator, as in "not.eq.deleted".
  filter.negated = cursor.accept("not.");
  filter.op = operator_name(cursor);
  cursor.expect('.');
  // An in. list is read the same way at top level and inside a group.
  if (filter.op == FilterOp::In) {
    filter.values = in_list(cursor);
  } else {
    // At top level the whole rest, quotes and commas included, is the value, and the cursor is
    // moved to the end so the caller's expect_end passes; "eq.a,b" gives "a,b".
    std::string value = in_group ? group_value(cursor) : std::string(cursor.rest());
    if (!in_group) cursor.advance(cursor.rest().size());
    // For is. the text becomes an IsValue and is not kept as value.
    if (filter.op == FilterOp::Is) {
      filter.is_value = is_value(value, cursor);
    } else {
      filter.value = std::move(value);
    }
  }
  return filter;
}

Filter parse_filter(const std::string& column, std::string_view text) {
  try {
    Cursor cursor(text);
    Filter filter = filter_operation(cursor, column, false);
    cursor.expect_end();
    return filter;
  } catch (const GrammarError& e) {
    throw ApiException(errors::parse_failure("filter", column + "=" + std::string(text), e.what()));
  }
}

}  // namespace korvani::cloud::rest
