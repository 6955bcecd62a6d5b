// The REST layer against a real PostgreSQL with the Korvani migrations and their row-level security,
// through the same request transaction and migrations runner as the service.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/bootstrap_sql.hpp"
#include "db/pg.hpp"
#include "db/request_transaction.hpp"
#include "db/schema_setup.hpp"
#include "pg_cluster.hpp"
#include "rest/rest_api.hpp"

namespace korvani::cloud::rest {
namespace {

using nlohmann::json;

// Two stores (A with a second branch, B), their staff, a platform operator and a catalogue.
constexpr const char* kSeed = R"SQL(
INSERT INTO businesses (id, name, address) VALUES ('biz-a', 'Store A', ' Kampala Road '), ('biz-b', 'Store B', '');
INSERT INTO branches (id, "businessId", "branchName", "branchCode") VALUES ('br-a2', 'biz-a', 'Jinja', 'jinja');
INSERT INTO users (uid, email, role, "businessId", "branchId", status) VALUES
  ('00000000-0000-0000-0000-00000000000a', 'owner-a@x.test', 'business_owner', 'biz-a', NULL, 'active'),
  ('00000000-0000-0000-0000-00000000000c', 'clerk-a@x.test', 'salesperson', 'biz-a', 'br-a2', 'active'),
  ('00000000-0000-0000-0000-00000000000b', 'owner-b@x.test', 'business_owner', 'biz-b', NULL, 'active'),
  ('00000000-0000-0000-0000-00000000000f', 'admin@x.test', 'master_admin', NULL, NULL, 'active'),
  ('00000000-0000-0000-0000-0000000000d1', 'gone-a@x.test', 'store_manager', 'biz-a', NULL, 'inactive');
INSERT INTO products (id, "businessId", "branchId", name, category, "unitType", "expiryDate", "sellingPrice", quantity, "deletedAt") VALUES
  ('p1', 'biz-a', NULL,    'Milk',            'dairy', 'l',   '', 2.5, 10, NULL),
  ('p2', 'biz-a', NULL,    'Box (large)',     'boxes', 'pc',  '', 7,   0,  NULL),
  ('p3', 'biz-a', 'br-a2', 'Cement, 50kg',    NULL,    'bag', '', 30,  4,  NULL),
  ('p4', 'biz-a', NULL,    'O''Brien''s nails', 'hardware', 'kg', '', 12, 3, '2024-01-01T00:00:00.000Z'),
  ('p5', 'biz-a', 'br-x',  'Paint',           'hardware', 'l', '', 20,  1,  NULL),
    ('pb', 'biz-b', NULL,    'Rice',            'food',  'kg',  '', 3,   50, NULL);
INSERT INTO product_sales (id, "businessId", "branchId", "productId", "productName", quantity) VALUES
  ('s1', 'biz-a', 'br-a2', 'p3', 'Cement, 50kg', 1);
CREATE FUNCTION public.test_add(a integer, b integer DEFAULT 10) RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT a + b';
CREATE FUNCTION public.test_products_named(p_pattern text) RETURNS SETOF public.products LANGUAGE sql STABLE
  AS $f$ SELECT * FROM public.products WHERE name ILIKE p_pattern ORDER BY id $f$;
CREATE FUNCTION public.test_pairs(n integer) RETURNS TABLE (k integer, label text) LANGUAGE sql IMMUTABLE
  AS $f$ SELECT g, 'n' || g FROM generate_series(1, n) g $f$;
CREATE FUNCTION public.test_numbers(n integer) RETURNS SETOF integer LANGUAGE sql IMMUTABLE
  AS $f$ SELECT generate_series(1, n) $f$;
CREATE FUNCTION public.test_touch(p_id text) RETURNS void LANGUAGE sql
  AS $f$ UPDATE public.products SET "updatedAt" = 'touched' WHERE id = p_id $f$;
CREATE FUNCTION public.test_echo(p_units jsonb, p_note text DEFAULT NULL) RETURNS jsonb LANGUAGE sql IMMUTABLE
  AS $f$ SELECT jsonb_build_object('units', p_units, 'note', p_note) $f$;
CREATE FUNCTION public.test_whole(json) RETURNS json LANGUAGE sql IMMUTABLE AS $f$ SELECT $1 $f$;
CREATE FUNCTION public.test_fail() RETURNS integer LANGUAGE plpgsql AS
  $f$ BEGIN RAISE EXCEPTION 'Stock changed while you were offline.'; END $f$;
)SQL";

// One database with the platform schema, the migrations and the seed, shared by the suite. Requests
// roll back unless a test asks otherwise, so the seeded rows stay as they are.
testing::Conn g_conn;

// Every helper and test reaches the database through this one connection, so all of them share its
// session; it is valid only between SetUpTestSuite and TearDownTestSuite.
PGconn* conn() { return g_conn.get(); }

// The identity a request runs as: run() uses role as the transaction role and as the "role" claim,
// and adds uid as the "sub" claim only when it is non-empty.
struct Caller {
  std::string role;  // anon or authenticated
  std::string uid;
};
// With an empty uid, run() sends claims holding only the role, so the anonymous caller has no
// subject at all.
const Caller kAnon{"anon", ""};
const Caller kOwnerA{"authenticated", "00000000-0000-0000-0000-00000000000a"};
const Caller kClerkA2{"authenticated", "00000000-0000-0000-0000-00000000000c"};
const Caller kOwnerB{"authenticated", "00000000-0000-0000-0000-00000000000b"};
const Caller kAdmin{"authenticated", "00000000-0000-0000-0000-00000000000f"};
// This uid belongs to the seeded store manager of biz-a whose status is 'inactive'.
const Caller kInactiveA{"authenticated", "00000000-0000-0000-0000-0000000000d1"};
// The uid is well formed but matches no row in users, so it is a signed-in caller with no profile.
const Caller kStranger{"authenticated", "00000000-0000-0000-0000-000000000099"};  // no profile

// Runs SQL on the shared connection outside any request transaction and without caller claims, so
// its writes persist. Tests use it for setup and for cleaning up committed rows. A failure is only
// a non-fatal expectation, and both OK statuses are accepted because some statements return rows.
void exec(const std::string& sql) {
  PGresult* result = PQexec(conn(), sql.c_str());
  const auto status = PQresultStatus(result);
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
      << sql << ": " << PQresultErrorMessage(result);
  PQclear(result);
}

// Returns the first column of the first row in PostgreSQL's text form, so count(*) compares as a
// string such as "6". A result with no rows, including a failed query, yields an empty string.
std::string scalar(const std::string& sql) {
  PGresult* result = PQexec(conn(), sql.c_str());
  std::string value = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
  EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(result);
  PQclear(result);
  return value;
}

// One REST request as handle() receives it. path is relative to /rest/v1/, and query is the raw
// query string without the '?', so any percent-escapes in it (such as %25) stay as written.
struct Call {
  Call(std::string method, std::string path, std::string query = "", std::string body = "",
       std::map<std::string, std::string> headers = {})
      : method(std::move(method)),
        path(std::move(path)),
        query(std::move(query)),
        body(std::move(body)),
        headers(std::move(headers)) {}
  std::string method;
  std::string path;
  std::string query;
  std::string body;
  // Tests key these by lower-case names such as "prefer", "accept" and "range".
  std::map<std::string, std::string> headers;
};

// Keeps ASCII letters, digits, '-', '.' and '_', and writes every other byte as '%' plus two
// upper-case hex digits. For example, the quote 0x27 gives c >> 4 = 2 and c & 15 = 7, so it
// becomes "%27". A multi-byte UTF-8 character gets one escape per byte.
std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps isalnum's argument non-negative and makes the shift and mask
  // work on the range 0 to 255.
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Runs one request as the server does: a transaction with the caller's role and claims. It rolls
// back unless `commit` is set (the work reports a failure status to the transaction to get that).
HttpResponse run(const Caller& who, Call call, bool commit = false) {
  // An anonymous caller gets {"role":"anon"}, and an authenticated one gets
  // {"role":"authenticated","sub":uid}.
  const json claims = who.uid.empty() ? json{{"role", who.role}} : json{{"role", who.role}, {"sub", who.uid}};
  HttpResponse response;
  // The transaction context carries the full "/rest/v1/..." path, while handle() below gets the
  // path without that prefix, as the server's router would pass it.
  db::run_in_request_transaction(
      conn(), db::RequestContext{who.role, claims, call.method, "/rest/v1/" + call.path}, [&](PGconn* c) {
        response =
            handle(c, HttpRequest{who.role, call.method, call.path, call.query, call.headers, call.body});
        // The value returned is the status reported to the transaction. 599 is passed as a failure
        // so that even a 2xx answer is rolled back; with commit set, the handler's own status
        // decides.
        return commit ? response.status : 599;
      });
  return response;
}

// A linear, case-sensitive search that returns the first matching header. An absent header and an
// empty one both come back as "".
std::string header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "";
}

// The ids of a JSON array of rows, in order.
std::vector<std::string> ids(const HttpResponse& response, const char* key = "id") {
  // An empty body counts as "[]". Each row must carry `key` with a string value, otherwise at() or
  // get() throws and the test fails.
  std::vector<std::string> out;
  const json rows = json::parse(response.body.empty() ? "[]" : response.body);
  for (const auto& row : rows) out.push_back(row.at(key).get<std::string>());
  return out;
}

// The database is built and seeded once per suite. Tests keep the seed unchanged by letting run()
// roll back, and by deleting whatever they commit.
class RestPg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_conn = testing::open(testing::create_database());
    // Bootstrap SQL and the migrations come before the seed, since the seed inserts into tables
    // these scripts create. The migrations directory comes from a compile-time macro.
    db::prepare_database(conn(), db::bootstrap_sql_files(),
                         db::load_migrations(KORVANI_CLOUD_MIGRATIONS_DIR));
    // The seed goes straight through the connection rather than through a request, so no caller's
    // claims apply to it.
    db::exec_script(conn(), kSeed);
  }
  // Closing the connection here ends the suite's use of the database.
  static void TearDownTestSuite() { g_conn.reset(); }
};

using Ids = std::vector<std::string>;

TEST_F(RestPg, FiltersSelectRowsAsPostgrestDoes) {
  struct Case {
    const char* query;
    Ids expected;
  };
  // Owner A sees p1 to p5, with prices 2.5, 7, 30, 12 and 20. For example, gt.7 keeps 30, 12 and
  // 20, giving p3, p4 and p5. The comparison of lists is ordered, so cases without order= return
  // at most one row. Soft-deleted p4 is still matched. isdistinct.br-x keeps the NULL-branch rows
  // p1, p2 and p4 plus p3. not.or drops p3 because category IS NULL is true for it.
  const std::vector<Case> cases{
      {"select=id&businessId=eq.biz-a&order=id", {"p1", "p2", "p3", "p4", "p5"}},
      {"select=id&sellingPrice=gt.7&order=id", {"p3", "p4", "p5"}},
      {"select=id&sellingPrice=gte.7&sellingPrice=lte.12&order=id", {"p2", "p4"}},
      {"select=id&sellingPrice=lt.7&order=id", {"p1"}},
      {"select=id&category=neq.hardware&order=id", {"p1", "p2"}},  // neq skips nulls, as in SQL
      {"select=id&name=like.*(large)*", {"p2"}},
      {"select=id&name=ilike.%25MILK%25", {"p1"}},
      {"select=id&name=eq.O'Brien's nails", {"p4"}},
      {"select=id&name=in.(Milk,\"Cement, 50kg\")&order=id", {"p1", "p3"}},
      {"select=id&id=not.in.(p1,p2,p3)&order=id", {"p4", "p5"}},
      {"select=id&id=in.()", {}},
      {"select=id&deletedAt=not.is.null", {"p4"}},
      {"select=id&category=is.null", {"p3"}},
      {"select=id&branchId=isdistinct.br-x&order=id", {"p1", "p2", "p3", "p4"}},
      {"select=id&or=(name.ilike.*box (large)*,and(quantity.gt.3,category.eq.dairy))&order=id", {"p1", "p2"}},
      {"select=id&or=(name.eq.\"Cement, 50kg\",id.eq.p5)&order=id", {"p3", "p5"}},
      {"select=id&not.or=(category.eq.hardware,category.is.null)&order=id", {"p1", "p2"}},
      {"select=id&order=category.desc.nullsfirst,id.asc", {"p3", "p4", "p5", "p1", "p2"}},
      {"select=id&order=category.asc.nullslast,id.desc&limit=3", {"p2", "p1", "p5"}},
      {"select=id&order=id&limit=2&offset=3", {"p4", "p5"}},
  };
  // Each case runs as owner A in its own rolled-back request. ASSERT ends the test at the first
  // non-200, so ids() never parses an error object.
  for (const Case& c : cases) {
    const HttpResponse response = run(kOwnerA, {"GET", "products", c.query});
    ASSERT_EQ(response.status, 200) << c.query << ": " << response.body;
    EXPECT_EQ(ids(response), c.expected) << c.query;
  }
}

TEST_F(RestPg, SelectListsAliasesCastsAndStrippedNulls) {
  // "price:sellingPrice" renames the column in the JSON, and "::text" casts quantity so 10 arrives
  // as the string "10".
  HttpResponse response =
      run(kOwnerA, {"GET", "products", "select=id,price:sellingPrice,qty:quantity::text&id=eq.p1"});
  EXPECT_EQ(json::parse(response.body), json::parse(R"([{"id":"p1","price":2.5,"qty":"10"}])"));

  Call stripped{"GET", "products", "select=id,category&id=eq.p3"};
  // The nulls=stripped media type drops keys whose value is null, so p3's NULL category
  // disappears.
  stripped.headers["accept"] = "application/vnd.pgrst.array+json;nulls=stripped";
  EXPECT_EQ(json::parse(run(kOwnerA, stripped).body), json::parse(R"([{"id":"p3"}])"));
}

TEST_F(RestPg, CountsAndRangesAnswerWithContentRange) {
  struct Case {
    std::string query;
    std::map<std::string, std::string> headers;
    int status;
    const char* range;
    std::size_t rows;
  };
  const std::map<std::string, std::string> exact{{"prefer", "count=exact"}};
  // Owner A sees 5 products. With count=exact, a page smaller than the total answers 206; for
  // example, limit=2 gives rows 0-1 of 5. Without a count the total is "*" and the status stays
  // 200. "range: 3-" with limit 10 yields rows 3 and 4. offset=9 past the end, and the inverted
  // range 5-1, both answer 416.
  const std::vector<Case> cases{
      {"select=id&order=id", exact, 200, "0-4/5", 5},
      {"select=id&order=id&limit=2", exact, 206, "0-1/5", 2},
      {"select=id&order=id&offset=4", exact, 206, "4-4/5", 1},
      {"select=id&id=eq.none", exact, 200, "*/0", 0},
      {"select=id&order=id&limit=2", {}, 200, "0-1/*", 2},
      {"select=id&id=eq.none", {}, 200, "*/*", 0},
      {"select=id&order=id", {{"range", "1-2"}, {"range-unit", "items"}}, 200, "1-2/*", 2},
      {"select=id&order=id&limit=10", {{"range", "3-"}, {"prefer", "count=exact"}}, 206, "3-4/5", 2},
      {"select=id&offset=9", exact, 416, "", 0},
      {"select=id", {{"range", "5-1"}}, 416, "", 0},
  };
  for (const Case& c : cases) {
    const HttpResponse response = run(kOwnerA, {"GET", "products", c.query, "", c.headers});
    EXPECT_EQ(response.status, c.status) << c.query << ": " << response.body;
    // Error bodies are objects, not row arrays, so the range and row checks are skipped for them.
    if (c.status >= 400) {
      EXPECT_EQ(json::parse(response.body)["code"], "PGRST103");
      continue;
    }
    EXPECT_EQ(header(response, "Content-Range"), c.range) << c.query;
    EXPECT_EQ(ids(response).size(), c.rows) << c.query;
  }

  // HEAD computes the same count and Content-Range as a GET but returns no body.
  const HttpResponse head = run(kOwnerA, {"HEAD", "products", "select=*", "", exact});
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(header(head, "Content-Range"), "0-4/5");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(RestPg, SingleObjectNeedsExactlyOneRow) {
  // This Accept value asks for a single JSON object instead of an array, which is valid only when
  // exactly one row matches.
  const std::map<std::string, std::string> object{{"accept", "application/vnd.pgrst.object+json"}};
  const HttpResponse one = run(kOwnerA, {"GET", "products", "select=id,name&id=eq.p1", "", object});
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(json::parse(one.body), json::parse(R"({"id":"p1","name":"Milk"})"));
  EXPECT_EQ(header(one, "Content-Type"), "application/vnd.pgrst.object+json; charset=utf-8");

  // Zero matching rows and two matching rows both answer 406 with PGRST116, and details names the
  // count that was found.
  for (const auto& [query, rows] : std::vector<std::pair<std::string, std::string>>{
           {"id=eq.none", "0 rows"}, {"id=in.(p1,p2)", "2 rows"}}) {
    const HttpResponse response = run(kOwnerA, {"GET", "products", query, "", object});
    EXPECT_EQ(response.status, 406) << query;
    const json error = json::parse(response.body);
    EXPECT_EQ(error["code"], "PGRST116");
    EXPECT_NE(error["details"].get<std::string>().find(rows), std::string::npos) << error.dump();
  }

  // A write answered as one object is refused (and rolled back by the caller) when it touched two rows.
  Call patch{"PATCH", "products", "id=in.(p1,p2)", R"({"category":"x"})", object};
  // p1 and p2 both match, so the two-row update is refused with 406.
  EXPECT_EQ(run(kOwnerA, patch).status, 406);
}

TEST_F(RestPg, InsertsAnswerMinimalOrWithTheRows) {
  // Without a Prefer return option, a successful insert answers 201 with an empty body.
  const HttpResponse minimal = run(kOwnerA, {"POST", "products", "",
                                             R"({"id":"n1","businessId":"biz-a","name":"Salt","unitType":"kg",
                                                 "expiryDate":"","allowUnitConversion":1})"});
  EXPECT_EQ(minimal.status, 201) << minimal.body;
  EXPECT_TRUE(minimal.body.empty());

  // columns= limits which keys are read from each object, so "ignored" is dropped and the unlisted
  // allowUnitConversion falls back to its column default, false. n1 can be inserted again because
  // the first request was rolled back.
  Call many{"POST",
            "products",
            "select=id,name,quantity,allowUnitConversion&columns=\"id\",\"businessId\",\"name\",\"unitType\","
            "\"expiryDate\"",
            R"([{"id":"n1","businessId":"biz-a","name":"Salt","unitType":"kg","expiryDate":"","ignored":1},
                {"id":"n2","businessId":"biz-a","name":"Sugar \"fine\"","unitType":"kg","expiryDate":""}])",
            {{"prefer", "return=representation"}}};
  const HttpResponse rows = run(kOwnerA, many);
  EXPECT_EQ(rows.status, 201) << rows.body;
  EXPECT_EQ(json::parse(rows.body), json::parse(R"([
      {"id":"n1","name":"Salt","quantity":0,"allowUnitConversion":false},
      {"id":"n2","name":"Sugar \"fine\"","quantity":0,"allowUnitConversion":false}])"));
}

TEST_F(RestPg, MissingKeysAreNullUnlessDefaultsAreAskedFor) {
  const std::string body =
      R"([{"id":"d1","businessId":"biz-a","name":"A","unitType":"kg","expiryDate":"","quantity":5},
                              {"id":"d2","businessId":"biz-a","name":"B","unitType":"kg","expiryDate":""}])";
  // quantity is among the inserted columns because d1 carries it. Without missing=default, d2
  // supplies NULL for it and the insert fails with 23502.
  const HttpResponse nulls = run(kOwnerA, {"POST", "products", "", body});
  EXPECT_EQ(nulls.status, 400) << nulls.body;  // quantity is NOT NULL
  EXPECT_EQ(json::parse(nulls.body)["code"], "23502");

  // missing=default makes d2 take the column defaults instead of NULL: quantity 0, and createdAt
  // as a database-generated timestamp string.
  const HttpResponse defaults = run(kOwnerA, {"POST",
                                              "products",
                                              "select=id,quantity,createdAt",
                                              body,
                                              {{"prefer", "missing=default,return=representation"}}});
  ASSERT_EQ(defaults.status, 201) << defaults.body;
  const json rows = json::parse(defaults.body);
  EXPECT_EQ(rows[0]["quantity"], 5);
  EXPECT_EQ(rows[1]["quantity"], 0);
  EXPECT_EQ(rows[1]["createdAt"].get<std::string>().size(), 24u);  // 2024-05-01T08:30:00.000Z
}

TEST_F(RestPg, UpsertsMergeOrIgnoreDuplicates) {
  const std::string body =
      R"({"id":"p1","businessId":"biz-a","name":"Milk 2","unitType":"l","expiryDate":"","sellingPrice":3})";
  // id p1 already exists, so merge-duplicates updates the row in place. The representation shows
  // the new name and price, and record_version reads 2.
  Call merge{"POST",
             "products",
             "select=id,name,sellingPrice,record_version",
             body,
             {{"prefer", "resolution=merge-duplicates,return=representation"}}};
  const HttpResponse merged = run(kOwnerA, merge);
  EXPECT_EQ(merged.status, 201) << merged.body;
  EXPECT_EQ(json::parse(merged.body),
            json::parse(R"([{"id":"p1","name":"Milk 2","sellingPrice":3,"record_version":2}])"));

  // ignore-duplicates skips the conflicting row, so the answer is still 201 but lists no rows.
  Call ignore{"POST",
              "products",
              "select=id",
              body,
              {{"prefer", "resolution=ignore-duplicates,return=representation"}}};
  const HttpResponse ignored = run(kOwnerA, ignore);
  EXPECT_EQ(ignored.status, 201);
  EXPECT_EQ(ids(ignored), Ids{});

  // The conflict record key of the sync engine: a second conflict for the same entity replaces the first.
  const std::string conflict = R"({"businessId":"biz-a","entity_table":"products","entity_id":"p1",
      "conflict_type":"update_conflict","local_value":{"price":1},"status":"pending_review"})";
  // on_conflict names the columns the conflict is matched on, so the second post lands on the same
  // row as the first.
  Call upsert{"POST",
              "sync_conflicts",
              "on_conflict=businessId,entity_table,entity_id,conflict_type",
              conflict,
              {{"prefer", "resolution=merge-duplicates"}}};
  // Both posts commit, so the row count check below sees their combined effect.
  EXPECT_EQ(run(kOwnerA, upsert, true).status, 201);
  EXPECT_EQ(run(kOwnerA, upsert, true).status, 201);
  // A count of 1 after two committed posts shows the second merged into the first instead of
  // adding a row.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_conflicts WHERE entity_id = 'p1'"), "1");
  EXPECT_EQ(scalar("SELECT local_value->>'price' FROM sync_conflicts WHERE entity_id = 'p1'"), "1");
  // The committed rows are removed so the table is empty again for other tests.
  exec("DELETE FROM sync_conflicts");
}

TEST_F(RestPg, UpdatesAndDeletesFollowTheirFilters) {
  // The update answers with the changed row, and record_version reads 2 after one update, as after
  // the merge above.
  const HttpResponse patched = run(kOwnerA, {"PATCH",
                                             "products",
                                             "id=eq.p2&select=id,quantity,record_version",
                                             R"({"quantity": 8.25})",
                                             {{"prefer", "return=representation"}}});
  EXPECT_EQ(patched.status, 200) << patched.body;
  EXPECT_EQ(json::parse(patched.body), json::parse(R"([{"id":"p2","quantity":8.25,"record_version":2}])"));

  const HttpResponse minimal = run(
      kOwnerA,
      {"PATCH", "products", "category=eq.hardware", R"({"category":"tools"})", {{"prefer", "count=exact"}}});
  EXPECT_EQ(minimal.status, 204);
  EXPECT_EQ(header(minimal, "Content-Range"), "*/2");

  // An empty object sets no columns, and the answer is 200 with an empty array.
  const HttpResponse nothing =
      run(kOwnerA, {"PATCH", "products", "id=eq.p1&select=id", "{}", {{"prefer", "return=representation"}}});
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(nothing.body, "[]");

  // pb is invisible to owner A under row-level security, so only p1 and p2 are deleted and
  // reported. Everything rolls back afterwards.
  const HttpResponse deleted = run(kOwnerA, {"DELETE",
                                             "products",
                                             "id=in.(p1,p2,pb)&select=id&order=id",
                                             "",
                                             {{"prefer", "return=representation"}}});
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(ids(deleted), (Ids{"p1", "p2"}));  // pb belongs to store B
}

TEST_F(RestPg, ValuesReachTheDatabaseVerbatim) {
  // The value mixes a quote, a statement separator, a comment marker, a backslash, a double quote,
  // and the pattern characters '%', '_' and '*'.
  const std::string hostile = "x'); DROP TABLE products; -- \\ \" %_*";
  const json row = {
      {"id", "h1"}, {"businessId", "biz-a"}, {"name", hostile}, {"unitType", "kg"}, {"expiryDate", ""}};
  // Committed, so the following GET, which runs in a separate transaction, can find the row.
  ASSERT_EQ(run(kOwnerA, {"POST", "products", "", row.dump()}, true).status, 201);
  // The value is percent-encoded to survive query-string decoding. eq compares it exactly, so '%',
  // '_' and '*' do not act as wildcards.
  const HttpResponse found =
      run(kOwnerA, {"GET", "products", "select=id,name&name=eq." + percent_encode(hostile)});
  EXPECT_EQ(json::parse(found.body), json::array({json{{"id", "h1"}, {"name", hostile}}}));
  exec("DELETE FROM products WHERE id = 'h1'");
  // Six is the seeded product count (p1 to p5 and pb), which shows the row is gone and the table
  // still exists.
  EXPECT_EQ(scalar("SELECT count(*) FROM products"), "6");
}

TEST_F(RestPg, ErrorsCarryPostgrestShapesAndStatuses) {
  struct Case {
    Caller who;
    Call call;
    int status;
    const char* code;
    const char* message;  // contained in the message
  };
  // Each case maps one failure to an HTTP status and a code. Schema-cache misses carry PGRST
  // codes. Database errors carry their SQLSTATE: 23505 gives 409, 23502 and 22P02 give 400, and a
  // raised exception (P0001) carries its own message. SQLSTATE 42501 answers 401 for anon but 403
  // for a signed-in owner writing into biz-b.
  const std::vector<Case> cases{
      {kOwnerA,
       {"GET", "no_such_table"},
       404,
       "PGRST205",
       "Could not find the table 'public.no_such_table' in the schema cache"},
      {kOwnerA,
       {"GET", "products", "select=id,updatedAtt"},
       400,
       "42703",
       "column products.updatedAtt does not exist"},
      {kOwnerA,
       {"PATCH", "users", "uid=eq.x", R"({"updatedAtt":"now"})"},
       400,
       "42703",
       "column \"updatedAtt\" of relation \"users\" does not exist"},
      {kOwnerA, {"GET", "products", "sellingPrice=gt.cheap"}, 400, "22P02", "invalid input syntax"},
      {kOwnerA,
       {"POST", "products", "",
        R"({"id":"p1","businessId":"biz-a","name":"x","unitType":"kg","expiryDate":""})"},
       409,
       "23505",
       "duplicate key value"},
      {kOwnerA,
       {"POST", "products", "", R"({"id":"z","businessId":"biz-a","unitType":"kg","expiryDate":""})"},
       400,
       "23502",
       "null value"},
      {kOwnerA,
       {"POST", "products", "",
        R"({"id":"z","businessId":"biz-b","name":"x","unitType":"kg","expiryDate":""})"},
       403,
       "42501",
       "row-level security"},
      {kAnon, {"GET", "products"}, 401, "42501", "permission denied"},
      {kOwnerA, {"POST", "rpc/test_fail", "", "{}"}, 400, "P0001", "Stock changed while you were offline."},
      {kOwnerA,
       {"POST", "rpc/no_such_fn", "", R"({"p_a":1})"},
       404,
       "PGRST202",
       "Could not find the function public.no_such_fn(p_a) in the schema cache"},
  };
  for (const Case& c : cases) {
    const HttpResponse response = run(c.who, c.call);
    EXPECT_EQ(response.status, c.status) << c.call.path << "?" << c.call.query << ": " << response.body;
    const json error = json::parse(response.body);
    EXPECT_EQ(error["code"], c.code) << response.body;
    EXPECT_NE(error["message"].get<std::string>().find(c.message), std::string::npos) << response.body;
    // Every error body must have details and hint keys, even when they carry no value.
    EXPECT_TRUE(error.contains("details") && error.contains("hint")) << response.body;
  }
}

TEST_F(RestPg, FunctionsAnswerByTheirResultShape) {
  struct Case {
    Call call;
    int status;
    const char* body;  // JSON, or empty for no body
  };
  // Results follow the function's shape. A scalar result is a bare JSON value. A set of scalars is
  // an array. A table or set of rows is an array of objects that accepts select and filters like a
  // table. A void result answers 204 with no body. test_add's default b = 10 turns {"a": 2} into
  // 12. test_whole takes its single unnamed json argument as the whole body.
  const std::vector<Case> cases{
      {{"POST", "rpc/test_add", "", R"({"a": 2, "b": 3})"}, 200, "5"},
      {{"POST", "rpc/test_add", "", R"({"a": 2})"}, 200, "12"},  // defaults fill what is left out
      {{"GET", "rpc/test_add", "a=1&b=1"}, 200, "2"},
      {{"POST", "rpc/test_numbers", "", R"({"n": 3})"}, 200, "[1,2,3]"},
      {{"POST", "rpc/test_pairs", "", R"({"n": 2})"}, 200, R"([{"k":1,"label":"n1"},{"k":2,"label":"n2"}])"},
      {{"POST", "rpc/test_pairs", "select=label&k=gt.1", R"({"n": 3})"},
       200,
       R"([{"label":"n2"},{"label":"n3"}])"},
      {{"POST", "rpc/test_products_named", "select=id", R"({"p_pattern": "%i%"})"},
       200,
       R"([{"id":"p1"},{"id":"p4"},{"id":"p5"}])"},  // RLS applies inside SQL functions: no "Rice"
      {{"POST", "rpc/test_echo", "", R"({"p_units": [{"unitName": "box", "n": 1.50}], "p_note": null})"},
       200,
       R"({"units":[{"unitName":"box","n":1.50}],"note":null})"},
      {{"POST", "rpc/test_whole", "", R"({"anything": [1]})"}, 200, R"({"anything": [1]})"},
      {{"POST", "rpc/test_touch", "", R"({"p_id": "p1"})"}, 204, ""},
      {{"GET", "rpc/test_touch", "p_id=p1"}, 405, nullptr},
      {{"POST", "rpc/test_add", "", R"({"a": 1, "zzz": 2})"}, 404, nullptr},
  };
  for (const Case& c : cases) {
    const HttpResponse response = run(kOwnerA, c.call);
    EXPECT_EQ(response.status, c.status) << c.call.path << ": " << response.body;
    // A null body means only the status is checked, and an empty string means no body may be sent.
    if (c.body == nullptr) continue;
    if (*c.body == '\0') {
      EXPECT_TRUE(response.body.empty());
    } else {
      EXPECT_EQ(json::parse(response.body), json::parse(c.body)) << c.call.path;
    }
  }
}

// --- Row-level security of the migrations ---

TEST_F(RestPg, EachUserSeesOnlyTheirStoreAndBranch) {
  struct Case {
    const char* name;
    Caller who;
    Ids products;
  };
  // Each caller lists products through its own policies, and an empty result is still 200. The
  // clerk sees rows with no branch plus its own branch br-a2, which excludes p5 on br-x. The admin
  // sees both stores. The inactive user and the profile-less user see nothing.
  const std::vector<Case> cases{
      {"owner A", kOwnerA, {"p1", "p2", "p3", "p4", "p5"}},
      {"clerk of branch br-a2", kClerkA2, {"p1", "p2", "p3", "p4"}},  // whole-store rows and own branch
      {"owner B", kOwnerB, {"pb"}},
      {"platform admin", kAdmin, {"p1", "p2", "p3", "p4", "p5", "pb"}},
      {"deactivated user", kInactiveA, {}},
      {"user without profile", kStranger, {}},
  };
  for (const Case& c : cases) {
    const HttpResponse response = run(c.who, {"GET", "products", "select=id&order=id"});
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(ids(response), c.products) << c.name;
  }
  // Owner B sees only its own business row.
  EXPECT_EQ(ids(run(kOwnerB, {"GET", "businesses", "select=id"})), Ids{"biz-b"});
  // The clerk sees two branch rows of store A: br-a2 and the main branch a new store receives, as
  // NewStoresGetTheirMainBranch checks.
  EXPECT_EQ(ids(run(kClerkA2, {"GET", "branches", "select=id&order=id"})).size(), 2u);
}

TEST_F(RestPg, WritesCannotReachAnotherStoreOrBranch) {
  struct Case {
    const char* name;
    Caller who;
    Call call;
    int status;
  };
  // A write on a row the caller cannot see matches nothing, which gives 200 with "[]" or 204. A
  // write that would move a row into another store or branch, or insert one there, fails the
  // policy check with 403. A store owner may not create a business, and anon may not read users.
  const std::vector<Case> cases{
      {"owner B updates A's product",
       kOwnerB,
       {"PATCH", "products", "id=eq.p1&select=id", R"({"name":"x"})", {{"prefer", "return=representation"}}},
       200},  // matches no visible row: []
      {"owner A moves a product to B",
       kOwnerA,
       {"PATCH", "products", "id=eq.p1", R"({"businessId":"biz-b"})"},
       403},
      {"branch clerk moves a product to another branch",
       kClerkA2,
       {"PATCH", "products", "id=eq.p3", R"({"branchId":"br-x"})"},
       403},
      {"branch clerk inserts into another branch",
       kClerkA2,
       {"POST", "products", "",
        R"({"businessId":"biz-a","branchId":"br-x","name":"x","unitType":"kg","expiryDate":""})"},
       403},
      {"branch clerk deletes a sale",
       kClerkA2,
       {"DELETE", "product_sales", "id=eq.s1"},
       204},  // no row it may delete
      {"owner A deletes a sale", kOwnerA, {"DELETE", "product_sales", "id=eq.s1"}, 204},
      {"owner B renames store A", kOwnerB, {"PATCH", "businesses", "id=eq.biz-a", R"({"name":"mine"})"}, 204},
      {"owner A creates a store", kOwnerA, {"POST", "businesses", "", R"({"name":"new"})"}, 403},
      {"anon reads users", kAnon, {"GET", "users"}, 401},
  };
  for (const Case& c : cases) {
    const HttpResponse response = run(c.who, c.call);
    EXPECT_EQ(response.status, c.status) << c.name << ": " << response.body;
    // Only the first case answers 200, and its body must be an empty array.
    if (response.status == 200) {
      EXPECT_EQ(response.body, "[]") << c.name;
    }
  }
  EXPECT_EQ(scalar("SELECT name FROM businesses WHERE id = 'biz-a'"), "Store A");
  // Sales are written by the sale functions only: no store role deletes one directly.
  EXPECT_EQ(ids(run(kClerkA2, {"GET", "product_sales", "select=id"})), Ids{"s1"});
}

TEST_F(RestPg, ProfilesGuardRoleStoreAndStatus) {
  struct Case {
    const char* name;
    Caller who;
    Call call;
    int status;
  };
  // The filter targets the clerk's own profile row by uid.
  const std::string clerk = "uid=eq." + kClerkA2.uid;
  // A clerk may change its display name but not its role, branch or store. An owner may reassign a
  // clerk within store A but may not move it to store B, make it master_admin, or deactivate
  // itself. A profile-less caller may create only a profile that names no store. Only the admin
  // may grant master_admin.
  const std::vector<Case> cases{
      {"clerk renames self", kClerkA2, {"PATCH", "users", clerk, R"({"displayName":"Ann"})"}, 204},
      {"clerk promotes self", kClerkA2, {"PATCH", "users", clerk, R"({"role":"business_owner"})"}, 403},
      {"clerk leaves branch", kClerkA2, {"PATCH", "users", clerk, R"({"branchId":null})"}, 403},
      {"clerk joins store B", kClerkA2, {"PATCH", "users", clerk, R"({"businessId":"biz-b"})"}, 403},
      {"owner deactivates self",
       kOwnerA,
       {"PATCH", "users", "uid=eq." + kOwnerA.uid, R"({"status":"inactive"})"},
       403},
      {"owner moves clerk to store B", kOwnerA, {"PATCH", "users", clerk, R"({"businessId":"biz-b"})"}, 403},
      {"owner makes clerk a System Admin",
       kOwnerA,
       {"PATCH", "users", clerk, R"({"role":"master_admin"})"},
       403},
      {"owner reassigns clerk",
       kOwnerA,
       {"PATCH", "users", clerk, R"({"branchId":null,"role":"salesperson"})"},
       204},
      {"stranger creates a profile inside store A",
       kStranger,
       {"POST", "users", "", R"({"uid":")" + kStranger.uid + R"(","businessId":"biz-a","role":"cashier"})"},
       403},
      {"stranger creates a bare profile",
       kStranger,
       {"POST", "users", "", R"({"uid":")" + kStranger.uid + R"(","email":"s@x.test"})"},
       201},
      {"admin grants System Admin", kAdmin, {"PATCH", "users", clerk, R"({"role":"master_admin"})"}, 204},
  };
  for (const Case& c : cases) {
    const HttpResponse response = run(c.who, c.call);
    EXPECT_EQ(response.status, c.status) << c.name << ": " << response.body;
  }

  // The clerk sees only its own profile row.
  EXPECT_EQ(ids(run(kClerkA2, {"GET", "users", "select=uid"}), "uid"), Ids{kClerkA2.uid});
  // Owner A sees the three seeded users of biz-a: itself, the clerk and the inactive manager.
  EXPECT_EQ(ids(run(kOwnerA, {"GET", "users", "select=uid&order=uid"}), "uid").size(), 3u);
  // The count is 5 because every request above rolled back, including the stranger's profile
  // insert.
  EXPECT_EQ(ids(run(kAdmin, {"GET", "users", "select=uid"}), "uid").size(), 5u);
}

TEST_F(RestPg, NewStoresGetTheirMainBranch) {
  // Committed, because the cleanup below deletes the new store through a committed request. The id
  // comes from the database, since the body gives none.
  const HttpResponse created = run(kAdmin,
                                   {"POST",
                                    "businesses",
                                    "select=id",
                                    R"({"name":"Store C","address":"  Gulu  "})",
                                    {{"prefer", "return=representation"}}},
                                   true);
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = ids(created).at(0);
  // Creating the store also created a branch with code MAIN whose location is the address with its
  // surrounding spaces trimmed, so "  Gulu  " becomes "Gulu".
  EXPECT_EQ(
      scalar("SELECT \"branchCode\" || '|' || location FROM branches WHERE \"businessId\" = '" + id + "'"),
      "MAIN|Gulu");

  // The client inserts the main branch itself too; that insert fails as a duplicate, which it ignores.
  const HttpResponse again =
      run(kAdmin, {"POST", "branches", "",
                   json{{"businessId", id}, {"branchName", "MAIN"}, {"branchCode", "MAIN"}}.dump()});
  // A second MAIN branch for the same store is refused with 409. The request rolls back.
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(json::parse(again.body)["message"].get<std::string>().find("duplicate"), std::string::npos);

  // Deleting a store deletes its data and detaches its users.
  exec("INSERT INTO products (id, \"businessId\", name, \"unitType\", \"expiryDate\") VALUES ('pc', '" + id +
       "', 'x', 'kg', '')");
  // These inserts go through exec, so they commit and are visible to the admin's delete request.
  exec(
      "INSERT INTO users (uid, role, \"businessId\") VALUES ('00000000-0000-0000-0000-0000000000c1', "
      "'cashier', '" +
      id + "')");
  // The delete commits, so the checks below read its cascaded effects.
  EXPECT_EQ(run(kAdmin, {"DELETE", "businesses", "id=eq." + id}, true).status, 204);
  EXPECT_EQ(scalar("SELECT count(*) FROM products WHERE \"businessId\" = '" + id + "'"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM branches WHERE \"businessId\" = '" + id + "'"), "0");
  // The user row is kept but its status is set to 'deleted', rather than the row being removed.
  EXPECT_EQ(scalar("SELECT status FROM users WHERE uid = '00000000-0000-0000-0000-0000000000c1'"), "deleted");
  // The detached user is removed so the seeded user counts hold for other tests.
  exec("DELETE FROM users WHERE uid = '00000000-0000-0000-0000-0000000000c1'");
}

TEST_F(RestPg, SyncColumnsAreMaintainedByTheDatabase) {
  // Sale rows come from the sale functions only; the database stamps their arrival itself.
  exec(
      "INSERT INTO item_sales (id, \"businessId\", \"stockItemId\", \"itemName\", quantity, "
      "client_transaction_id, server_received_at) VALUES ('s9', 'biz-a', 'i', 'x', 1, 'k1', 'forged')");
  // The inserted value 'forged' does not survive, because the database sets server_received_at
  // itself.
  EXPECT_NE(scalar("SELECT server_received_at FROM item_sales WHERE id = 's9'"), "forged");

  // A repeated sale with the same key is refused instead of recorded twice.
  PGresult* repeated = PQexec(conn(),
                              "INSERT INTO item_sales (id, \"businessId\", \"stockItemId\", \"itemName\", "
                              "quantity, client_transaction_id) VALUES ('s2', 'biz-a', 'i', 'x', 1, 'k1')");
  // A result that is not an error has no SQLSTATE field, so a null is mapped to "" before
  // comparing with the unique-violation code.
  const char* state = PQresultErrorField(repeated, PG_DIAG_SQLSTATE);
  EXPECT_EQ(std::string(state == nullptr ? "" : state), "23505");
  PQclear(repeated);

  // Nor can a store role write one through the API, whatever it claims.
  const HttpResponse forged = run(kClerkA2, {"POST", "item_sales", "",
                                             R"({"id":"s3","businessId":"biz-a","branchId":"br-a2",
                                                 "stockItemId":"i","itemName":"x","quantity":1})"});
  // A store role is refused the insert with 403, whatever branch and store it names.
  EXPECT_EQ(forged.status, 403) << forged.body;
  // The row s9 was committed by exec, so the table is emptied for other tests.
  exec("DELETE FROM item_sales");
}

TEST_F(RestPg, EveryPublicTableHasRowLevelSecurity) {
  // Lists ordinary ('r') and partitioned ('p') tables in public that have row-level security off.
  // coalesce turns the NULL from string_agg over no rows into "", and a failure prints the
  // offending table names.
  EXPECT_EQ(scalar("SELECT coalesce(string_agg(c.relname, ', '), '') FROM pg_class c "
                   "JOIN pg_namespace n ON n.oid = c.relnamespace "
                   "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') AND NOT c.relrowsecurity"),
            "");
}

}  // namespace
}  // namespace korvani::cloud::rest
