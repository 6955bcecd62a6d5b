#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvani::cloud::rest {

// One item of `select=`: a column (or "*"), an optional alias and an optional cast.
struct SelectItem {
  std::string column;  // empty for "*"
  std::string alias;   // empty: the column name
  std::string cast;    // empty: no cast
  bool star() const { return column.empty(); }
};

enum class FilterOp { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, Match, Imatch, In, Is, IsDistinct };
enum class IsValue { Null, NotNull, True, False, Unknown };

// One comparison: `column=[not.]op.value`.
struct Filter {
  std::string column;
  FilterOp op = FilterOp::Eq;
  bool negated = false;
  std::string value;                 // eq..ilike
  std::vector<std::string> values;   // in
  IsValue is_value = IsValue::Null;  // is
};

// A filter or an and()/or() group of conditions, each of which may be negated.
struct Condition {
  enum class Kind { Leaf, And, Or };
  Kind kind = Kind::Leaf;
  bool negated = false;
  Filter filter;                    // Leaf
  std::vector<Condition> children;  // And, Or
};

struct OrderTerm {
  std::string column;
  bool descending = false;
  std::optional<bool> nulls_first;  // none: PostgreSQL's default for the direction
};

// Rows requested: from `offset` (0-based), at most `limit` rows when set.
struct RowRange {
  std::int64_t offset = 0;
  std::optional<std::int64_t> limit;
};

enum class ReturnPreference { Minimal, Representation };
enum class Resolution { None, MergeDuplicates, IgnoreDuplicates };

struct Preferences {
  std::optional<ReturnPreference> return_pref;
  bool count_exact = false;
  Resolution resolution = Resolution::None;
  bool missing_default = false;
};

enum class Action { Read, Insert, Update, Delete, Call };

// The request after parsing, before any name is checked against the database catalog.
struct ApiRequest {
  Action action = Action::Read;
  bool head = false;                  // HEAD: like a read, without body
  bool call_by_get = false;           // a function called with GET or HEAD, arguments in the query string
  std::string target;                 // table, view or function name
  std::vector<SelectItem> select;     // empty: "*"
  std::vector<Condition> conditions;  // all must hold
  std::vector<OrderTerm> order;
  RowRange range;
  Preferences preferences;
  bool single_object = false;  // Accept: application/vnd.pgrst.object+json
  bool strip_nulls = false;    // Accept: ...;nulls=stripped (keys whose value is null are left out)
  std::optional<std::vector<std::string>> columns;      // `columns=` of an insert
  std::optional<std::vector<std::string>> on_conflict;  // `on_conflict=` of an upsert
  std::string body;                                     // raw JSON text of the payload (arguments of a call)
  nlohmann::json payload;  // parsed body: object or array of objects (Insert/Update/Call)
};

}  // namespace korvani::cloud::rest
