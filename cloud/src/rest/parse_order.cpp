/*
 * Parses order= into OrderTerm values: a column name read by the shared Cursor, then dot-separated
 * modifiers that set direction and null placement. Grammar errors are rewrapped as a parse failure
 * naming the order parameter.
 */
#include "rest/parse_order.hpp"

#include "rest/api_error.hpp"
#include "rest/limits.hpp"
#include "rest/parse_text.hpp"

namespace korvani::cloud::rest {
namespace {

std::string word(Cursor& cursor) {
  std::string text;
  // peek gives '\0' at the end, so the loop stops there without a done() check; an empty word then
  // fails in modifiers.
  while (cursor.peek() >= 'a' && cursor.peek() <= 'z') {
    text += cursor.peek();
    cursor.advance();
  }
  return text;
}

// Modifiers after the column: a direction, then a null placement, each optional.
void modifiers(Cursor& cursor, OrderTerm& term) {
  bool direction_seen = false;
  while (cursor.accept('.')) {
    const std::string modifier = word(cursor);
    // A direction is taken once and only before nullsfirst: "x.desc.desc" and "x.nullsfirst.asc"
    // fail, while "createdAt.asc.nullslast" sets ascending and then nulls last.
    if (!direction_seen && !term.nulls_first && (modifier == "asc" || modifier == "desc")) {
      term.descending = modifier == "desc";
      direction_seen = true;
    } else if (!term.nulls_first && (modifier == "nullsfirst" || modifier == "nullslast")) {
      term.nulls_first = modifier == "nullsfirst";
    } else {
      cursor.fail("expected asc, desc, nullsfirst or nullslast");
    }
  }
}

}  // namespace

std::vector<OrderTerm> parse_order(std::string_view text) {
  std::vector<OrderTerm> terms;
  try {
    Cursor cursor(text);
    do {
      // At most kMaxOrderTerms terms; blanks are not skipped, so "a, b" fails at the blank.
      if (terms.size() >= limits::kMaxOrderTerms) cursor.fail("too many order terms");
      OrderTerm term;
      term.column = cursor.identifier();
      modifiers(cursor, term);
      terms.push_back(std::move(term));
    } while (cursor.accept(','));
    cursor.expect_end();
  } catch (const GrammarError& e) {
    throw ApiException(errors::parse_failure("order", std::string(text), e.what()));
  }
  return terms;
}

}  // namespace korvani::cloud::rest
