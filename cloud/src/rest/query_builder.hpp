#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rest/plan.hpp"

namespace korvani::cloud::rest {

// What the statement's result holds.
enum class ResultKind {
  Rows,     // one row: total (bigint or NULL), page_count (bigint), body (JSON text)
  Value,    // one row: body (JSON text of a function's value)
  Command,  // no rows; the affected row count comes from the command tag
  Nothing,  // a void function
};

struct Statement {
  std::string sql;
  std::vector<std::string> params;  // $1..$n, all text
  ResultKind kind = ResultKind::Rows;
};

// Builds the SQL for a plan. Names come quoted from the catalog; every value the client sent is a
// parameter, never part of the SQL text.
Statement build_statement(const Plan& plan);

// "businessId" → "\"businessId\"", a"b → "a""b" (double quotes doubled).
std::string quote_ident(std::string_view name);

// PostgreSQL array literal of text elements, each double-quoted: {"a","b\"c"}.
std::string array_literal(const std::vector<std::string>& values);

}  // namespace korvani::cloud::rest
