// Feeds arbitrary requests through the REST layer's parsers, planner and SQL builder (no database).
// Besides memory and undefined-behaviour faults it checks that every refusal is a well-formed API
// error and that nothing the client sent ends up in the SQL text outside a quoted identifier.
//
// Input: four fields separated by newlines: a method selector and path, the query string, the
// Prefer header, the body (the rest).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rest/api_error.hpp"
#include "rest/plan.hpp"
#include "rest/query_builder.hpp"
#include "rest/request_reader.hpp"

namespace {

using namespace korvani::cloud::rest;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  std::abort();
}

const SchemaCache& schema() {
  static const SchemaCache cache = [] {
    TableInfo products;
    products.name = "products";
    products.columns = {{"id", "text", true, std::nullopt},
                        {"businessId", "text", true, std::nullopt},
                        {"name", "text", true, std::nullopt},
                        {"sellingPrice", "double precision", true, "0"},
                        {"tags", "text[]", false, std::nullopt}};
    products.primary_key = {"id"};
    FunctionInfo call;
    call.name = "record_credit_debt";
    call.inputs = {{"p_business_id", "text", false}, {"p_total", "numeric", true}};
    FunctionInfo rows;
    rows.name = "list_rows";
    rows.shape = ResultShape::Row;
    rows.returns_set = true;
    rows.inputs = {{"n", "integer", true}};
    rows.result_columns = {{"k", "integer", false, std::nullopt}, {"label", "text", false, std::nullopt}};
    return SchemaCache({products}, {call, rows});
  }();
  return cache;
}

std::string_view next_field(std::string_view& input) {
  const std::size_t newline = input.find('\n');
  const std::string_view field = input.substr(0, newline);
  input = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
  return field;
}

// Outside double-quoted identifiers the SQL may hold only what the builder writes itself.
void check_sql(const Statement& statement) {
  const std::string& sql = statement.sql;
  std::string outside;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '"') {
      outside += sql[i];
      continue;
    }
    for (++i; i < sql.size(); ++i) {
      if (sql[i] == '"' && i + 1 < sql.size() && sql[i + 1] == '"') {
        ++i;
      } else if (sql[i] == '"') {
        break;
      }
    }
    if (i >= sql.size()) fail("unterminated identifier", sql);
  }
  for (const std::string_view literal : {"'[]'", "'null'"}) {
    for (std::size_t at = outside.find(literal); at != std::string::npos; at = outside.find(literal)) {
      outside.erase(at, literal.size());
    }
  }
  if (outside.find('\'') != std::string::npos || outside.find(';') != std::string::npos ||
      outside.find("--") != std::string::npos || outside.find("/*") != std::string::npos) {
    fail("client text outside identifiers", sql);
  }
  for (std::size_t at = sql.find('$'); at != std::string::npos; at = sql.find('$', at + 1)) {
    const std::size_t number = std::strtoul(sql.c_str() + at + 1, nullptr, 10);
    if (number == 0 || number > statement.params.size()) fail("placeholder without a parameter", sql);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static constexpr const char* kMethods[] = {"GET", "POST", "PATCH", "DELETE", "HEAD", "PUT"};
  const std::string_view head = next_field(input);
  HttpRequest http;
  http.method = head.empty() ? "GET" : kMethods[static_cast<unsigned char>(head[0]) % 6];
  http.path = head.size() > 1 ? std::string(head.substr(1)) : "products";
  http.query = std::string(next_field(input));
  if (const std::string_view prefer = next_field(input); !prefer.empty()) http.headers["prefer"] = prefer;
  http.body = std::string(input);

  try {
    const Plan plan = make_plan(read_request(http), schema());
    check_sql(build_statement(plan));
  } catch (const ApiException& e) {
    const ApiError& error = e.error();
    if (error.code.empty() || error.message.empty() || error.status < 400 || error.status > 599) {
      fail("malformed API error", error.to_json());
    }
    error.to_json();
  }
  return 0;
}
