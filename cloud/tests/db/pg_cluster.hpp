#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

// One throw-away PostgreSQL cluster for the whole test program, started with
// scripts/pg-cluster.sh (or the server named by KORVANI_TEST_DATABASE_URL).
namespace korvani::cloud::testing {

// Creates an empty database and returns its URL.
std::string create_database();

struct ConnCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;

Conn open(const std::string& url);

// The first column of the first row of `sql`, or "<null>".
std::string scalar(PGconn* conn, const std::string& sql);

}  // namespace korvani::cloud::testing
