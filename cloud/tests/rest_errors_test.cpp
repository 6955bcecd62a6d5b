// Database errors become PostgREST's HTTP statuses; every answer renders as {code, message, details, hint}.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "rest/api_error.hpp"
#include "rest/query_runner.hpp"
#include "rest/sqlstate_status.hpp"

namespace korvani::cloud::rest {
namespace {

TEST(RestErrors, MapsSqlstatesToStatuses) {
  struct Case {
    const char* sqlstate;
    bool anonymous;
    int status;
  };
  const std::vector<Case> cases{
      {"23505", false, 409},  // unique violation: a repeated sale or idempotency key
      {"23503", false, 409},  // foreign key
      {"23502", false, 400},  // not null
      {"42501", true, 401},   // permission or row-level security, no user
      {"42501", false, 403},  // the same for a signed-in user
      {"42P01", false, 404},  // undefined table
      {"42883", false, 404},  // undefined function
      {"42703", false, 400},  // undefined column
      {"22P02", false, 400},  // bad input syntax
      {"P0001", false, 400},  // RAISE EXCEPTION in a server function
      {"P0002", false, 404},  // no_data_found: a server function was asked for an unknown item
      {"P0003", false, 500},  // other PL/pgSQL errors
      {"25006", false, 405},  // read-only transaction
      {"40001", false, 500},  // serialization failure
      {"08006", false, 503},  // connection failure
      {"53300", false, 503},  // too many connections
      {"42P17", false, 500},  // recursive policy
      {"XX000", false, 500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http_status_for_sqlstate(c.sqlstate, c.anonymous), c.status) << c.sqlstate;
  }
}

TEST(RestErrors, RendersTheShapeClientsRead) {
  const ApiError from_database =
      to_api_error(DatabaseError{"23505", "duplicate key value violates unique constraint \"x\"",
                                 "Key (id)=(1) already exists.", std::nullopt},
                   false);
  const auto body = nlohmann::json::parse(from_database.to_json());
  EXPECT_EQ(from_database.status, 409);
  EXPECT_EQ(body, nlohmann::json::parse(
                      R"({"code":"23505","message":"duplicate key value violates unique constraint \"x\"",
                                            "details":"Key (id)=(1) already exists.","hint":null})"));

  // A lost connection has no SQLSTATE; it is the service's failure, not the client's.
  EXPECT_EQ(to_api_error(DatabaseError{"", "server closed the connection", std::nullopt, std::nullopt}, false)
                .status,
            503);

  // Client text echoed in a message may be any bytes; rendering never fails on it.
  const ApiError echoed = errors::table_not_found("bad\xff\xfe");
  EXPECT_NO_THROW(nlohmann::json::parse(echoed.to_json()));
}

}  // namespace
}  // namespace korvani::cloud::rest
