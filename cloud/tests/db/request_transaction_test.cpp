/*
 * Tests run_in_request_transaction against a fresh database for each test. The database holds the
 * bootstrap SQL plus a notes table whose row-level security policy ties rows to auth.uid(). The
 * cases check that the handler runs as the request role with its claims, method and headers
 * visible, and that nothing remains afterwards. They also check that the status decides commit or
 * rollback, that the policy filters rows, and that the anonymous role and unknown roles are
 * refused.
 */
#include "db/request_transaction.hpp"

#include <gtest/gtest.h>

#include "db/bootstrap_sql.hpp"
#include "db/pg.hpp"
#include "db/schema_setup.hpp"
#include "pg_cluster.hpp"

namespace korvani::cloud::db {
namespace {

using testing::scalar;

class RequestTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = testing::open(testing::create_database());
    // owner defaults to auth.uid(), so inserts inside a request transaction take the caller's sub.
    prepare_database(conn_.get(), bootstrap_sql_files(),
                     {{"0001_notes.sql",
                       "CREATE TABLE public.notes (owner uuid NOT NULL DEFAULT auth.uid(), body text);"
                       "ALTER TABLE public.notes ENABLE ROW LEVEL SECURITY;"
                       "CREATE POLICY own_notes ON public.notes USING (owner = auth.uid()) "
                       "WITH CHECK (owner = auth.uid());"}});
  }

  PGconn* conn() const { return conn_.get(); }

  // Fields are role, claims, method, path and request headers; the claims carry the sub that
  // auth.uid() returns.
  static RequestContext user(const std::string& sub) {
    return RequestContext{"authenticated",
                          {{"sub", sub}, {"role", "authenticated"}, {"email", "a@example.com"}},
                          "POST",
                          "/rest/v1/notes",
                          {{"prefer", "return=minimal"}}};
  }

  testing::Conn conn_;
};

constexpr const char* kAlice = "00000000-0000-4000-8000-00000000000a";
constexpr const char* kBob = "00000000-0000-4000-8000-00000000000b";

TEST_F(RequestTransactionTest, RunsAsTheRequestRoleWithClaimsVisibleToAuthFunctions) {
  std::map<std::string, std::string> seen;
  run_in_request_transaction(conn(), user(kAlice), [&](PGconn* c) {
    for (const char* expression :
         {"current_user", "auth.uid()::text", "auth.role()", "auth.email()", "auth.jwt() ->> 'email'",
          "current_setting('request.headers')::json ->> 'prefer'", "current_setting('request.method')"}) {
      seen[expression] = scalar(c, std::string("SELECT ") + expression);
    }
    return 200;
  });
  EXPECT_EQ(seen["current_user"], "authenticated");
  EXPECT_EQ(seen["auth.uid()::text"], kAlice);
  EXPECT_EQ(seen["auth.role()"], "authenticated");
  EXPECT_EQ(seen["auth.email()"], "a@example.com");
  EXPECT_EQ(seen["auth.jwt() ->> 'email'"], "a@example.com");
  EXPECT_EQ(seen["current_setting('request.headers')::json ->> 'prefer'"], "return=minimal");
  EXPECT_EQ(seen["current_setting('request.method')"], "POST");

  // Nothing outlives the transaction: the pooled connection goes back as the service's role.
  EXPECT_EQ(scalar(conn(), "SELECT current_user = session_user"), "t");
  // Both checks run on the same connection after the call, showing the role and the claim settings
  // were reset.
  EXPECT_EQ(scalar(conn(), "SELECT auth.uid()"), "<null>");
}

TEST_F(RequestTransactionTest, CommitsBelow400AndRollsBackOtherwise) {
  const auto insert = [](const std::string& body, int status) {
    // Each closure inserts one note and returns the status the transaction should act on.
    return [body, status](PGconn* c) {
      exec(c, "INSERT INTO public.notes (body) VALUES ($1)", {body});
      return status;
    };
  };
  run_in_request_transaction(conn(), user(kAlice), insert("kept", 201));
  // 409 is at least 400, so this insert is rolled back. The next case rolls back on an exception
  // and rethrows it.
  run_in_request_transaction(conn(), user(kAlice), insert("dropped", 409));
  EXPECT_THROW(run_in_request_transaction(conn(), user(kAlice),
                                          [](PGconn* c) -> int {
                                            exec(c, "INSERT INTO public.notes (body) VALUES ('thrown')");
                                            throw std::runtime_error("handler failed");
                                          }),
               std::runtime_error);
  // Only the 201 insert survives.
  EXPECT_EQ(scalar(conn(), "SELECT string_agg(body, ',') FROM public.notes"), "kept");
}

TEST_F(RequestTransactionTest, RowLevelSecuritySeesOnlyTheCallersRows) {
  // Written outside any request transaction with explicit owners, so both rows exist before the
  // policy is tested.
  exec(conn(), "INSERT INTO public.notes VALUES ($1, 'alice'), ($2, 'bob')",
       {std::string(kAlice), std::string(kBob)});
  std::string visible;
  run_in_request_transaction(conn(), user(kBob), [&](PGconn* c) {
    visible = scalar(c, "SELECT string_agg(body, ',') FROM public.notes");
    return 200;
  });
  EXPECT_EQ(visible, "bob");

  // The anonymous role has no rights on the tables migrations create unless one grants them by
  // name: it is refused outright rather than shown no rows.
  RequestContext anon{"anon", {{"role", "anon"}}, "GET", "/rest/v1/notes", nlohmann::json::object()};
  try {
    run_in_request_transaction(conn(), anon, [&](PGconn* c) {
      visible = scalar(c, "SELECT count(*) FROM public.notes");
      return 200;
    });
    ADD_FAILURE() << "the anonymous role read public.notes: " << visible;
  } catch (const DbError& e) {
    // 42501 is the SQLSTATE for insufficient privilege.
    EXPECT_EQ(e.sqlstate(), "42501") << e.what();
  }
}

TEST_F(RequestTransactionTest, RefusesAnyOtherRole) {
  // Each name, including one carrying SQL text and the empty string, must throw DbError before the
  // handler's result matters.
  for (const char* role : {"service_role", "postgres", "anon; DROP TABLE public.notes", ""}) {
    RequestContext context{role, {{"role", role}}, "GET", "/", nlohmann::json::object()};
    EXPECT_THROW(run_in_request_transaction(conn(), context, [](PGconn*) { return 200; }), DbError) << role;
  }
}

}  // namespace
}  // namespace korvani::cloud::db
