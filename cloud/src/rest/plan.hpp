#pragma once

#include <string>
#include <vector>

#include "rest/api_request.hpp"
#include "rest/schema_cache.hpp"

namespace korvani::cloud::rest {

// One output of the select list, with names taken from the catalog.
struct OutputItem {
  bool star = false;
  std::string column;
  std::string key;   // JSON key: alias or column name
  std::string cast;  // SQL type or empty
};

// A condition whose column is known to exist, with the column's type for casting its values.
struct PlannedCondition {
  Condition::Kind kind = Condition::Kind::Leaf;
  bool negated = false;
  std::string column;
  std::string type;
  FilterOp op = FilterOp::Eq;
  std::string value;  // like/ilike: '*' already turned into '%'
  std::vector<std::string> values;
  IsValue is_value = IsValue::Null;
  std::vector<PlannedCondition> children;
};

struct PlannedOrder {
  std::string column;
  bool descending = false;
  std::optional<bool> nulls_first;
};

struct PlannedArgument {
  std::string name;
  std::string type;
};

// What to run, with every name checked against the catalog. Values stay out of it until the query
// builder binds them as parameters.
struct Plan {
  Action action = Action::Read;
  bool head = false;
  std::string relation;  // table or function name, also the qualifier of its columns in SQL

  std::vector<OutputItem> select;
  std::vector<PlannedCondition> conditions;
  std::vector<PlannedOrder> order;
  RowRange range;
  bool count_exact = false;
  bool single_object = false;
  bool strip_nulls = false;
  bool return_rows = false;  // mutations: answer with the affected rows

  // Insert and update.
  std::vector<ColumnInfo> write_columns;
  std::vector<std::string> conflict_columns;  // upsert target
  Resolution resolution = Resolution::None;
  bool missing_default = false;
  bool empty_update = false;  // PATCH with {}: write_columns holds one column to name in a no-op SET
  std::string body;           // insert: JSON array; update and call: JSON object

  // Call.
  ResultShape shape = ResultShape::Scalar;
  bool returns_set = false;
  std::vector<PlannedArgument> arguments;  // named arguments supplied by the caller
  std::string whole_body_type;             // non-empty: the body is the function's one json/jsonb argument
};

// Checks the request's names against the catalog and decides the statement's shape.
// Throws ApiException: unknown table (404 PGRST205), function (404 PGRST202) or column (400 42703).
Plan make_plan(const ApiRequest& request, const SchemaCache& schema);

}  // namespace korvani::cloud::rest
