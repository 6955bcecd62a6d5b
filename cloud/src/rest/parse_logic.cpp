/*
 * Parses or()/and() parameters into a tree of Condition nodes whose leaves are filters read by
 * filter_operation in group mode. parse_logic decodes the key into kind and negation and hands a
 * Cursor to LogicParser, whose group and member recurse into each other. The parser holds
 * references to the cursor and to the caller's counter, so leaves are counted across every
 * parameter that shares that counter.
 */
#include "rest/parse_logic.hpp"

#include "rest/api_error.hpp"
#include "rest/limits.hpp"
#include "rest/parse_filter.hpp"
#include "rest/parse_text.hpp"

namespace korvani::cloud::rest {
namespace {

class LogicParser {
 public:
  LogicParser(Cursor& cursor, std::size_t& count) : cursor_(cursor), count_(count) {}

  // The parenthesised member list of a group whose kind and negation are already known.
  Condition group(Condition::Kind kind, bool negated, std::size_t depth) {
    // The top group is depth 1, so kMaxLogicDepth levels are allowed, and the check fires before
    // the '(' is read.
    if (depth > limits::kMaxLogicDepth) {
      throw ApiException(errors::too_complex("Logic groups nest at most " +
                                             std::to_string(limits::kMaxLogicDepth) + " levels deep"));
    }
    Condition node;
    node.kind = kind;
    node.negated = negated;
    cursor_.expect('(');
    // At least one member is required: "()" fails inside member with "expected a column name".
    do {
      node.children.push_back(member(depth));
    } while (cursor_.accept(','));
    cursor_.expect(')');
    return node;
  }

 private:
  Condition member(std::size_t depth) {
    const bool negated = cursor_.accept("not.");
    // A group needs the '(' right after or/and, so a column named or, as in "or.eq.1", is read as
    // a leaf; advancing 2 or 3 leaves the '(' for group to expect.
    if (cursor_.rest().substr(0, 3) == "or(") {
      cursor_.advance(2);
      return group(Condition::Kind::Or, negated, depth + 1);
    }
    if (cursor_.rest().substr(0, 4) == "and(") {
      cursor_.advance(3);
      return group(Condition::Kind::And, negated, depth + 1);
    }
    // Pre-increment lets the limit-th leaf pass and the next throw: with 500, leaf 501 fails,
    // counting leaves from earlier parameters too.
    if (++count_ > limits::kMaxConditions) {
      throw ApiException(errors::too_complex("A request may carry at most " +
                                             std::to_string(limits::kMaxConditions) + " filters"));
    }
    Condition leaf;
    leaf.kind = Condition::Kind::Leaf;
    leaf.negated = negated;
    std::string column = cursor_.identifier();
    cursor_.expect('.');
    // in_group is true, so the value stops at the ',' or ')' that continues this group.
    leaf.filter = filter_operation(cursor_, std::move(column), true);
    return leaf;
  }

  Cursor& cursor_;
  std::size_t& count_;
};

}  // namespace

bool is_logic_key(std::string_view key) {
  return key == "or" || key == "and" || key == "not.or" || key == "not.and";
}

Condition parse_logic(std::string_view key, std::string_view text, std::size_t& condition_count) {
  // Any remainder other than "or" gives And; the key is not checked here, is_logic_key tells logic
  // keys apart.
  const bool negated = key.substr(0, 4) == "not.";
  const Condition::Kind kind =
      key.substr(negated ? 4 : 0) == "or" ? Condition::Kind::Or : Condition::Kind::And;
  try {
    Cursor cursor(text);
    LogicParser parser(cursor, condition_count);
    Condition node = parser.group(kind, negated, 1);
    cursor.expect_end();
    return node;
  } catch (const GrammarError& e) {
    throw ApiException(
        errors::parse_failure("logic tree", std::string(key) + "=" + std::string(text), e.what()));
  }
}

}  // namespace korvani::cloud::rest
