// From an HTTP request to SQL text: names checked against the catalog, values kept out of the SQL.
#include <gtest/gtest.h>

#include <string>

#include "rest/api_error.hpp"
#include "rest/plan.hpp"
#include "rest/query_builder.hpp"
#include "rest/request_reader.hpp"

namespace korvani::cloud::rest {
namespace {

// The catalog has one table with primary key "id" and one function with three inputs. Every
// planning test resolves names only against this catalog, so any other table, column or function
// counts as unknown.
SchemaCache fixture_schema() {
  TableInfo products;
  products.name = "products";
  products.columns = {{"id", "text", true, std::nullopt},
                      {"businessId", "text", true, std::nullopt},
                      {"name", "text", true, std::nullopt},
                      {"sellingPrice", "double precision", true, "0"},
                      {"deletedAt", "text", false, std::nullopt}};
  products.primary_key = {"id"};
  FunctionInfo sale;
  sale.name = "record_credit_debt";
  sale.inputs = {{"p_business_id", "text", false}, {"p_total", "numeric", false}, {"p_notes", "text", true}};
  sale.shape = ResultShape::Scalar;
  return SchemaCache({products}, {sale});
}

// Headers start empty. Tests that need Prefer, Accept or Accept-Profile set them on the returned
// value under lower-case keys.
HttpRequest request(std::string method, std::string path, std::string query, std::string body = "") {
  return HttpRequest{"authenticated", std::move(method), std::move(path), std::move(query), {},
                     std::move(body)};
}

// Runs the whole pipeline, reading, planning against a fresh catalog, then building SQL, and any
// stage may throw ApiException.
Statement statement_for(const HttpRequest& http) {
  return build_statement(make_plan(read_request(http), fixture_schema()));
}

ApiError error_for(const HttpRequest& http) {
  try {
    statement_for(http);
  } catch (const ApiException& e) {
    return e.error();
  }
  // When nothing throws, the failure is recorded and an empty ApiError is returned, so the
  // caller's status and code checks fail as well.
  ADD_FAILURE() << "no error for " << http.method << " " << http.path << "?" << http.query;
  return {};
}

TEST(RestPlan, ValuesAreParametersNeverSqlText) {
  const std::string hostile = "x'); DROP TABLE products; --";
  // The hostile text arrives through each route that carries values: a filter, quoted values in an
  // or-group's ilike and in-list, PATCH and POST bodies, a negated in-list, and RPC arguments.
  const std::vector<HttpRequest> requests{
      request("GET", "products", "name=eq." + hostile),
      request("GET", "products", "or=(name.ilike.\"*" + hostile + "*\",id.in.(\"" + hostile + "\",b))"),
      request("PATCH", "products", "id=eq.1", "{\"name\": \"" + hostile + "\"}"),
      request("POST", "products", "", "{\"id\": \"1\", \"name\": \"" + hostile + "\"}"),
      request("DELETE", "products", "id=not.in.(\"" + hostile + "\")"),
      request("POST", "rpc/record_credit_debt", "",
              "{\"p_business_id\": \"" + hostile + "\", \"p_total\": 1}"),
  };
  for (const HttpRequest& http : requests) {
    const Statement s = statement_for(http);
    // The hostile text contains "DROP", so finding that word in the SQL would mean the value was
    // inlined.
    EXPECT_EQ(s.sql.find("DROP"), std::string::npos) << s.sql;
    bool bound = false;
    // The search is for a substring, not an exact match, so the check also passes for an ilike
    // parameter that carries wildcards around the hostile text.
    for (const std::string& p : s.params) bound = bound || p.find(hostile) != std::string::npos;
    EXPECT_TRUE(bound) << http.query << http.body;
  }
}

TEST(RestPlan, QuotesCatalogNamesAndCastsToColumnTypes) {
  const Statement s = statement_for(
      request("GET", "products",
              "select=id,price:sellingPrice&businessId=eq.b1&sellingPrice=gte.2&order=name.desc.nullslast"));
  // Placeholders are numbered in filter order, businessId as $1 and sellingPrice as $2. Each is
  // cast to its column's catalog type, and the params list holds the raw texts in that same order.
  EXPECT_NE(s.sql.find("\"products\".\"businessId\" = $1::text"), std::string::npos) << s.sql;
  EXPECT_NE(s.sql.find("\"products\".\"sellingPrice\" >= $2::double precision"), std::string::npos) << s.sql;
  EXPECT_NE(s.sql.find("AS \"price\""), std::string::npos) << s.sql;
  EXPECT_NE(s.sql.find("ORDER BY \"products\".\"name\" DESC NULLS LAST"), std::string::npos) << s.sql;
  EXPECT_EQ(s.params, (std::vector<std::string>{"b1", "2"}));
}

TEST(RestPlan, AnAliasCannotInjectSql) {
  // The alias reaches the SQL only as a double-quoted identifier, so its semicolon stays inside
  // the name.
  const Statement s = statement_for(request("GET", "products", "select=\"x;drop table products\":id"));
  EXPECT_NE(s.sql.find("AS \"x;drop table products\""), std::string::npos) << s.sql;
  EXPECT_EQ(quote_ident("a\"b"), "\"a\"\"b\"");  // a quote inside a name is doubled
}

TEST(RestPlan, UnknownNamesAnswerAsSupabaseCallersExpect) {
  struct Case {
    HttpRequest http;
    int status;
    const char* code;
    const char* message;
  };
  // The Prefer header makes this an upsert, so the unknown on_conflict column must be checked
  // against the catalog.
  HttpRequest upsert_on_ghost = request("POST", "products", "on_conflict=ghost", "{\"id\": \"1\"}");
  upsert_on_ghost.headers["prefer"] = "resolution=merge-duplicates";
  // Filters, select, order and on_conflict report "column table.name", while a PATCH body uses the
  // relation form. A missing function's message lists the argument names from the body. A call
  // that omits p_business_id is not matched either. A path with ";" or an extra segment is treated
  // as an unknown table.
  const std::vector<Case> cases{
      {request("GET", "nope", ""), 404, "PGRST205",
       "Could not find the table 'public.nope' in the schema cache"},
      {request("GET", "products", "select=id,updatedAt"), 400, "42703",
       "column products.updatedAt does not exist"},
      {request("GET", "products", "updatedAt=is.null"), 400, "42703",
       "column products.updatedAt does not exist"},
      {request("GET", "products", "or=(id.eq.1,ghost.eq.2)"), 400, "42703",
       "column products.ghost does not exist"},
      {request("GET", "products", "order=ghost"), 400, "42703", "column products.ghost does not exist"},
      {request("PATCH", "products", "id=eq.1", "{\"updatedAt\": \"now\"}"), 400, "42703",
       "column \"updatedAt\" of relation \"products\" does not exist"},
      {upsert_on_ghost, 400, "42703", "column products.ghost does not exist"},
      {request("POST", "rpc/missing_fn", "", "{\"a\": 1}"), 404, "PGRST202",
       "Could not find the function public.missing_fn(a) in the schema cache"},
      {request("POST", "rpc/record_credit_debt", "", "{\"p_total\": 1}"), 404, "PGRST202", ""},
      {request("GET", "products;drop", ""), 404, "PGRST205", ""},
      {request("GET", "products/1", ""), 404, "PGRST205", ""},
  };
  for (const Case& c : cases) {
    const ApiError error = error_for(c.http);
    EXPECT_EQ(error.status, c.status) << c.http.path << "?" << c.http.query;
    EXPECT_EQ(error.code, c.code) << c.http.path << "?" << c.http.query;
    // An empty expected message means only the status and code are checked.
    if (*c.message) {
      EXPECT_EQ(error.message, c.message);
    }
  }
}

TEST(RestPlan, RefusesRequestsOutsideTheGrammar) {
  struct Case {
    HttpRequest http;
    int status;
    const char* code;
  };
  HttpRequest csv = request("GET", "products", "");
  csv.headers["accept"] = "text/csv";
  HttpRequest other_schema = request("GET", "products", "");
  other_schema.headers["accept-profile"] = "auth";
  // The NUL case builds its body with an explicit length of 12 so that the embedded "\0" is kept.
  // Other body refusals: non-JSON text, an array of non-objects, a number beyond double range, an
  // empty body, and an array sent to PATCH. Grammar refusals: PUT, limit on PATCH, deep nesting
  // (65 levels already too many for RPC), embedded-resource options, a column key that decodes to
  // ";", a CSV Accept header and a schema other than the exposed one.
  const std::vector<Case> cases{
      {request("PUT", "products", ""), 405, "PGRST117"},
      {request("PATCH", "products", "limit=1", "{\"name\":\"a\"}"), 400, "PGRST100"},
      {request("POST", "products", "", "not json"), 400, "PGRST102"},
      {request("POST", "products", "", "[1,2]"), 400, "PGRST102"},
      {request("POST", "products", "", "[{\"id\": 1e99999}]"), 400, "PGRST102"},  // beyond double range
      {request("POST", "products", "", ""), 400, "PGRST102"},
      {request("PATCH", "products", "", "[{\"name\":\"a\"}]"), 400, "PGRST102"},
      {request("POST", "products", "", std::string("{\"id\":\"a\0b\"}", 12)), 400, "PGRST102"},
      // Nested deep enough to exhaust the stack when copied: refused before it is parsed.
      {request("POST", "products", "",
               "[{\"id\":" + std::string(100000, '[') + std::string(100000, ']') + "}]"),
       400, "PGRST102"},
      {request("POST", "rpc/test_add", "", "{\"a\":" + std::string(65, '[') + std::string(65, ']') + "}"),
       400, "PGRST102"},
      {request("GET", "products", "branches.order=name"), 400, "PGRST200"},
      {request("GET", "products", "id%3Bdrop=eq.1"), 400, "PGRST100"},
      {csv, 406, "PGRST107"},
      {other_schema, 406, "PGRST106"},
  };
  for (const Case& c : cases) {
    const ApiError error = error_for(c.http);
    EXPECT_EQ(error.status, c.status) << c.http.method << " " << c.http.query;
    EXPECT_EQ(error.code, c.code) << c.http.method << " " << c.http.query;
  }
}

TEST(RestPlan, RepresentationGoesThroughTheSelectListButMinimalDoesNotReturnRows) {
  HttpRequest minimal = request("POST", "products", "", "{\"id\":\"1\",\"name\":\"a\"}");
  // With no Prefer header an insert returns no rows: the SQL has no RETURNING clause and the
  // result is a plain command.
  EXPECT_EQ(statement_for(minimal).sql.find("RETURNING"), std::string::npos);
  EXPECT_EQ(statement_for(minimal).kind, ResultKind::Command);

  // The two rows carry different key sets, and no on_conflict is given. The expected ON CONFLICT
  // target is the catalog primary key "id", and return=representation adds RETURNING with a Rows
  // result.
  HttpRequest representation =
      request("POST", "products", "select=id", "[{\"id\":\"1\"},{\"id\":\"2\",\"name\":\"b\"}]");
  representation.headers["prefer"] = "return=representation,resolution=merge-duplicates";
  const Statement s = statement_for(representation);
  EXPECT_NE(s.sql.find("ON CONFLICT (\"id\") DO UPDATE SET"), std::string::npos) << s.sql;
  EXPECT_NE(s.sql.find("RETURNING"), std::string::npos) << s.sql;
  EXPECT_EQ(s.kind, ResultKind::Rows);
}

}  // namespace
}  // namespace korvani::cloud::rest
