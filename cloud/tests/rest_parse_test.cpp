// Query-grammar parsers: what they accept, and how they refuse hostile or malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rest/api_error.hpp"
#include "rest/parse_filter.hpp"
#include "rest/parse_headers.hpp"
#include "rest/parse_logic.hpp"
#include "rest/parse_order.hpp"
#include "rest/parse_query_string.hpp"
#include "rest/parse_range.hpp"
#include "rest/parse_select.hpp"

namespace korvani::cloud::rest {
namespace {

// Runs `parse` and returns the error code it answered with, or "" when it succeeded.
template <typename Parse>
std::string error_code(Parse parse) {
  try {
    parse();
  } catch (const ApiException& e) {
    return e.error().code;
  }
  // Only ApiException is caught, so any other exception escapes and fails the test instead of
  // being turned into a code. Success maps to the empty string, so comparing against an expected
  // code still reports a parse that was accepted when it should not have been.
  return "";
}

TEST(RestQueryString, DecodesPercentEscapesAndPlus) {
  // Traced: "id%2Cname" decodes to "id,name" and "+" becomes a space. The empty segment between
  // "&&" is dropped, so five segments give four pairs. "flag" with no "=" gets an empty value.
  // "%3D" decodes to "=" inside the value without splitting it, because pairs are split before
  // decoding.
  const auto pairs = parse_query_string("select=id%2Cname&name=ilike.*a+b*&&flag&x=%22q%22%3D1");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"select", "id,name"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"name", "ilike.*a b*"}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"x", "\"q\"=1"}));
  // Multi-byte escapes are joined into whole UTF-8 characters, here one three-byte and one
  // four-byte sequence.
  EXPECT_EQ(percent_decode("%E2%82%AC%F0%9F%98%80"), "\u20ac\U0001F600");
}

TEST(RestQueryString, RefusesBrokenEscapesAndNulBytes) {
  // Every case must be refused with the same code. The cases are non-hex digits, an escape cut
  // short at the end, a broken escape in the key, NUL either escaped or mid-value, and bytes that
  // do not form valid UTF-8, whether escaped or raw. The last case is a key whose escapes stop
  // partway through a character.
  for (const char* query : {"a=%zz", "a=%4", "a=%", "a%=1", "a=%00", "a=b%00c", "a=%FF", "a=%C0%AF", "a=\xff",
                            "a=%ED%A0%80", "%E2%82=1"}) {
    EXPECT_EQ(error_code([&] { parse_query_string(query); }), "PGRST100") << query;
  }
}

TEST(RestQueryString, BoundsTheNumberOfParameters) {
  std::string query;
  // Each of the 1000 pairs is a valid filter with a distinct key, so only the number of pairs can
  // cause the refusal.
  for (int i = 0; i < 1000; ++i) query += "a" + std::to_string(i) + "=eq.1&";
  EXPECT_EQ(error_code([&] { parse_query_string(query); }), "PGRST100");
}

TEST(RestSelect, ReadsColumnsAliasesAndCasts) {
  // Traced: surrounding spaces are trimmed. A single colon splits alias from column ("total" from
  // "totalAmount"). A double colon is a cast, reported under its canonical type name ("float8"
  // becomes "double precision"). A double-quoted name keeps its inner space.
  const auto items = parse_select(" id, total:totalAmount ,amount::float8,*,\"unit price\"");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].column, "id");
  EXPECT_EQ(items[1].alias, "total");
  EXPECT_EQ(items[1].column, "totalAmount");
  EXPECT_EQ(items[2].cast, "double precision");
  EXPECT_TRUE(items[3].star());
  EXPECT_EQ(items[4].column, "unit price");
  // An empty select list yields no items rather than an error, unlike an empty order list, which
  // is refused below.
  EXPECT_TRUE(parse_select("").empty());
}

TEST(RestSelect, RefusesWhatWouldReachSqlUnchecked) {
  struct Case {
    const char* text;
    const char* code;
  };
  // Each case is a shape that could carry text into SQL: statement separators, comment markers, an
  // empty item, a cast outside the allowed list, stray or single quotes, a JSON arrow, an alias on
  // "*" or an empty alias. Only the embedded-resource form answers with its own code, PGRST200.
  const std::vector<Case> cases{
      {"id;drop table products", "PGRST100"},
      {"id)--", "PGRST100"},
      {"id,,name", "PGRST100"},
      {"id::regclass", "PGRST100"},  // casts come from a fixed list
      {"id::text);drop", "PGRST100"},
      {"\"id", "PGRST100"},         // unbalanced quote
      {"branches(*)", "PGRST200"},  // embedded resources are not served
      {"data->key", "PGRST100"},
      {"a:*", "PGRST100"},
      {"x:", "PGRST100"},
      {"'id'", "PGRST100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_code([&] { parse_select(c.text); }), c.code) << c.text;
  }
  // 64 characters is one more than the 63 bytes PostgreSQL keeps of an identifier.
  EXPECT_EQ(error_code([&] { parse_select(std::string(64, 'a')); }), "PGRST100");  // longer than a PG name
}

TEST(RestFilter, ReadsEveryOperator) {
  struct Case {
    const char* text;
    FilterOp op;
    bool negated;
    const char* value;
  };
  // The operator ends at the first dot and the value is everything after it, so "lte." yields an
  // empty value. SQL-looking or quoted text survives verbatim, because a top-level value is never
  // reinterpreted. A leading "not." sets the negation flag and leaves the operator itself
  // unchanged.
  const std::vector<Case> cases{
      {"eq.5", FilterOp::Eq, false, "5"},
      {"neq.a.b", FilterOp::Neq, false, "a.b"},  // the value is the rest, dots included
      {"gt.1", FilterOp::Gt, false, "1"},
      {"gte.2024-01-01T00:00:00.000Z", FilterOp::Gte, false, "2024-01-01T00:00:00.000Z"},
      {"lt.0", FilterOp::Lt, false, "0"},
      {"lte.", FilterOp::Lte, false, ""},
      {"like.*milk*", FilterOp::Like, false, "*milk*"},
      {"ilike.%a,b%", FilterOp::Ilike, false, "%a,b%"},  // top-level values keep commas
      {"not.eq.deleted", FilterOp::Eq, true, "deleted"},
      {"isdistinct.b1", FilterOp::IsDistinct, false, "b1"},
      {"imatch.^a.*z$", FilterOp::Imatch, false, "^a.*z$"},
      {"eq.x'; DROP TABLE products; --", FilterOp::Eq, false, "x'; DROP TABLE products; --"},
      {"eq.\"quoted\"", FilterOp::Eq, false, "\"quoted\""},  // taken literally at top level
  };
  for (const Case& c : cases) {
    // The column comes from the query key, so parse_filter receives only the right-hand side of
    // "col=...".
    const Filter f = parse_filter("col", c.text);
    EXPECT_EQ(f.op, c.op) << c.text;
    EXPECT_EQ(f.negated, c.negated) << c.text;
    EXPECT_EQ(f.value, c.value) << c.text;
  }
}

TEST(RestFilter, ReadsIsKeywordsAndInLists) {
  // The is-keywords are matched without regard to case ("NULL"), and "not_null" is a keyword of
  // its own. In "not.is.true", the negation is recorded separately from the True keyword.
  EXPECT_EQ(parse_filter("c", "is.null").is_value, IsValue::Null);
  EXPECT_EQ(parse_filter("c", "is.NULL").is_value, IsValue::Null);
  EXPECT_EQ(parse_filter("c", "is.not_null").is_value, IsValue::NotNull);
  EXPECT_EQ(parse_filter("c", "not.is.true").is_value, IsValue::True);
  EXPECT_EQ(parse_filter("c", "is.false").is_value, IsValue::False);

  // Traced: a quoted item may hold commas, a backslash escapes a quote inside quotes, ",," keeps
  // an empty item, and an unquoted item keeps its inner space.
  EXPECT_EQ(parse_filter("c", "in.(a,\"b,c\",\"d\\\"e\",,f g)").values,
            (std::vector<std::string>{"a", "b,c", "d\"e", "", "f g"}));
  EXPECT_TRUE(parse_filter("c", "in.()").values.empty());
  // A quote counts only at the start of an item, so an apostrophe or a quote in the middle is
  // taken literally.
  EXPECT_EQ(parse_filter("c", "in.(it's,a\"b)").values, (std::vector<std::string>{"it's", "a\"b"}));
}

TEST(RestFilter, RefusesMalformedFilters) {
  // Refused cases include a missing dot or value, an unknown or upper-case operator, an is-value
  // outside the keyword set, an unclosed or unparenthesised list, text after the list, a double
  // "not." and full-text search.
  for (const char* text : {"", "eq", "equals.5", "EQ.5", "eq5", "is.maybe", "is.null;drop", "in.(a,b",
                           "in.a,b", "in.(a)x", "in.(\"a)", "not.not.eq.1", "not.", "fts.word"}) {
    EXPECT_EQ(error_code([&] { parse_filter("c", text); }), "PGRST100") << text;
  }
}

TEST(RestFilter, BoundsInListLength) {
  std::string many = "in.(";
  // 10001 items are refused and the 10000 built below are accepted, so the limit is exactly 10000
  // items, inclusive.
  for (int i = 0; i < 10001; ++i) many += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(error_code([&] { parse_filter("c", many + ")"); }), "PGRST100");
  std::string enough = "in.(";
  for (int i = 0; i < 10000; ++i) enough += (i ? "," : "") + std::to_string(i);
  EXPECT_EQ(parse_filter("c", enough + ")").values.size(), 10000u);
}

TEST(RestLogic, ReadsNestedGroups) {
  std::size_t count = 0;
  // count collects the leaf filters: name, quantity, a, b and c, which makes 5. Balanced
  // parentheses inside a value stay part of it. The quoted "x,y)" keeps its comma and parenthesis
  // instead of closing the group.
  const Condition tree = parse_logic(
      "or", "(name.ilike.*box (large)*,and(quantity.gt.0,not.or(a.eq.\"x,y)\",b.in.(1,2))),c.is.null)",
      count);
  EXPECT_EQ(count, 5u);
  ASSERT_EQ(tree.kind, Condition::Kind::Or);
  ASSERT_EQ(tree.children.size(), 3u);
  EXPECT_EQ(tree.children[0].filter.value, "*box (large)*");  // balanced parentheses stay in the value
  const Condition& inner = tree.children[1];
  ASSERT_EQ(inner.kind, Condition::Kind::And);
  const Condition& negated = inner.children[1];
  EXPECT_EQ(negated.kind, Condition::Kind::Or);
  EXPECT_TRUE(negated.negated);
  EXPECT_EQ(negated.children[0].filter.value, "x,y)");
  EXPECT_EQ(negated.children[1].filter.values, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(tree.children[2].filter.op, FilterOp::Is);

  // "not.and" negates the whole group, while "a.not.eq.1" negates only that leaf, and the two
  // flags are independent.
  const Condition not_and = parse_logic("not.and", "(a.not.eq.1,b.eq.2)", count);
  EXPECT_TRUE(not_and.negated);
  EXPECT_EQ(not_and.kind, Condition::Kind::And);
  EXPECT_TRUE(not_and.children[0].filter.negated);
}

TEST(RestLogic, RefusesMalformedGroups) {
  // Refused: no outer parentheses, unbalanced parentheses, empty groups or items, a leaf without
  // operator or value, an unknown operator, a quoted leaf, an unterminated quote and an unclosed
  // in-list.
  for (const char* text :
       {"", "a.eq.1", "(a.eq.1", "(a.eq.1))", "()", "(a.eq.1,)", "(a)", "(a.eq)", "(or(a.eq.1)",
        "(a.eq.1;drop table x)x", "(a.bogus.1)", "(\"a.eq.1\")", "(a.eq.\"unterminated)", "(a.in.(1,2)"}) {
    std::size_t count = 0;
    EXPECT_EQ(error_code([&] { parse_logic("or", text, count); }), "PGRST100") << text;
  }
}

TEST(RestLogic, BoundsDepthAndCount) {
  // nested(d) puts d "or(...)" groups under the top group. For example, nested(1) is
  // "(a.eq.1,or(a.eq.1))". nested(7) passes and nested(8) fails, so seven inner levels are the
  // most accepted.
  auto nested = [](int depth) {
    std::string text = "(a.eq.1";
    for (int i = 0; i < depth; ++i) text += ",or(a.eq.1";
    return text + std::string(static_cast<std::size_t>(depth) + 1, ')');
  };
  std::size_t count = 0;
  EXPECT_NO_THROW(parse_logic("or", nested(7), count));
  EXPECT_EQ(error_code([&] { parse_logic("or", nested(8), count); }), "PGRST100");
  // A very deep input is refused before it can exhaust the stack.
  EXPECT_EQ(error_code([&] { parse_logic("or", nested(100000), count); }), "PGRST100");

  // These are 600 leaves in one group of depth one, so here the refusal comes from the number of
  // leaves, not from depth. count starts from zero for this call.
  std::string wide = "(a.eq.0";
  for (int i = 1; i < 600; ++i) wide += ",a.eq." + std::to_string(i);
  count = 0;
  EXPECT_EQ(error_code([&] { parse_logic("or", wide + ")", count); }), "PGRST100");
}

TEST(RestOrder, ReadsTermsAndModifiers) {
  // Traced: the direction defaults to ascending, and nulls_first stays empty unless a nulls
  // modifier is given. "nullslast" stores false. "nullsfirst" may appear without a direction.
  const auto terms = parse_order("timestamp.desc,name,createdAt.asc.nullslast,price.nullsfirst");
  ASSERT_EQ(terms.size(), 4u);
  EXPECT_TRUE(terms[0].descending);
  EXPECT_FALSE(terms[0].nulls_first.has_value());
  EXPECT_FALSE(terms[1].descending);
  EXPECT_EQ(terms[2].nulls_first, std::optional<bool>(false));
  EXPECT_EQ(terms[3].nulls_first, std::optional<bool>(true));

  // Refused: an empty list, an unknown modifier, two directions, a direction after the nulls
  // modifier, two nulls modifiers, a trailing comma, an empty column and a space in place of a
  // dot.
  for (const char* text : {"", "name.up", "name.desc.asc", "name.nullsfirst.desc", "name.desc;drop", "name,",
                           ".desc", "name.desc.nullslast.nullsfirst", "name desc"}) {
    EXPECT_EQ(error_code([&] { parse_order(text); }), "PGRST100") << text;
  }
}

TEST(RestRange, ReadsLimitOffsetAndRangeHeader) {
  EXPECT_EQ(parse_row_count("limit", "10"), 10);
  EXPECT_EQ(parse_row_count("offset", "0"), 0);
  // Only plain decimal digits are accepted: no sign, exponent, whitespace, empty text, or value
  // beyond the 64-bit range.
  for (const char* bad : {"", "-1", "+1", "1e3", "ten", "99999999999999999999", " 1"}) {
    EXPECT_EQ(error_code([&] { parse_row_count("limit", bad); }), "PGRST100") << bad;
  }

  struct Case {
    const char* header;
    std::optional<std::int64_t> offset;  // none: header ignored
    std::optional<std::int64_t> limit;
  };
  // The end of a range is inclusive: "0-9" gives offset 0 and limit 10 (9 - 0 + 1), and "5-5"
  // gives limit 1. "items=" is tolerated and an open end leaves the limit empty. Another unit, a
  // malformed header or an overflowing number is ignored rather than refused.
  const std::vector<Case> cases{
      {"0-9", 0, 10},        {"items=5-5", 5, 1}, {"10-", 10, std::nullopt},
      {"bytes=0-9", {}, {}}, {"-5", {}, {}},      {"a-b", {}, {}},
      {"1-2-3", {}, {}},     {"", {}, {}},        {"0-99999999999999999999", {}, {}},
  };
  for (const Case& c : cases) {
    const auto range = parse_range_header(c.header);
    EXPECT_EQ(range.has_value(), c.offset.has_value()) << c.header;
    if (range && c.offset) {
      EXPECT_EQ(range->offset, *c.offset) << c.header;
      EXPECT_EQ(range->limit, c.limit) << c.header;
    }
  }
  // A reversed range is an error, not ignored like the malformed ones above.
  EXPECT_EQ(error_code([] { parse_range_header("9-0"); }), "PGRST103");
}

TEST(RestRange, IntersectsHeaderWithLimitAndOffset) {
  const RowRange header{0, 10};  // rows 0..9
  const RowRange query{5, 20};   // rows 5..24
  // The overlap of rows 0..9 and rows 5..24 is rows 5..9: offset 5 and limit 5.
  const RowRange both = intersect(header, query);
  EXPECT_EQ(both.offset, 5);
  EXPECT_EQ(both.limit, std::optional<std::int64_t>(5));
  // Ranges 0..1 and 5 onward share no row, so the limit becomes 0.
  const RowRange disjoint = intersect(RowRange{0, 2}, RowRange{5, std::nullopt});
  EXPECT_EQ(disjoint.limit, std::optional<std::int64_t>(0));
}

TEST(RestHeaders, ReadsPreferences) {
  // Spaces after commas are tolerated and "tx=commit" is accepted without error. missing_default
  // stays false when "missing" is absent.
  const Preferences p =
      parse_prefer("return=representation, count=exact,resolution=merge-duplicates,tx=commit");
  EXPECT_EQ(p.return_pref, std::optional<ReturnPreference>(ReturnPreference::Representation));
  EXPECT_TRUE(p.count_exact);
  EXPECT_EQ(p.resolution, Resolution::MergeDuplicates);
  EXPECT_FALSE(p.missing_default);

  // "count=planned" also sets count_exact, so the flag does not tell planned and exact counting
  // apart.
  const Preferences q =
      parse_prefer("return=minimal,resolution=ignore-duplicates,missing=default,count=planned");
  EXPECT_EQ(q.return_pref, std::optional<ReturnPreference>(ReturnPreference::Minimal));
  EXPECT_EQ(q.resolution, Resolution::IgnoreDuplicates);
  EXPECT_TRUE(q.missing_default);
  EXPECT_TRUE(q.count_exact);
}

TEST(RestHeaders, ChoosesObjectOrArrayFromAccept) {
  struct Case {
    const char* accept;
    bool single;
    bool strip;
  };
  const std::vector<Case> cases{
      {"application/vnd.pgrst.object+json", true, false},
      {"application/vnd.pgrst.object+json;nulls=stripped", true, true},
      {"application/json, application/vnd.pgrst.object+json", true, false},
      {"application/vnd.pgrst.array+json;nulls=stripped", false, true},
      {"application/json", false, false},
      {"*/*", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    const MediaChoice media = parse_accept(c.accept);
    EXPECT_EQ(media.single_object, c.single) << c.accept;
    EXPECT_EQ(media.strip_nulls, c.strip) << c.accept;
  }
  // An Accept header naming only an unsupported type answers PGRST107 instead of falling back.
  EXPECT_EQ(error_code([] { parse_accept("text/csv"); }), "PGRST107");
}

TEST(RestHeaders, ReadsColumnLists) {
  EXPECT_EQ(parse_column_list("on_conflict", "businessId,entity_table,entity_id,conflict_type").size(), 4u);
  // Quoted names come back without their quotes. Below, empty lists, empty items, separators and
  // spaces, and an unclosed quote are refused.
  EXPECT_EQ(parse_column_list("columns", "\"id\",\"name\""), (std::vector<std::string>{"id", "name"}));
  for (const char* bad : {"", "a,,b", "a;b", "\"a", "a b"}) {
    EXPECT_EQ(error_code([&] { parse_column_list("columns", bad); }), "PGRST100") << bad;
  }
}

}  // namespace
}  // namespace korvani::cloud::rest
