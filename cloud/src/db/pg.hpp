#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Thin helpers over libpq: owned results, bound text parameters and errors with SQLSTATE.
namespace korvani::cloud::db {

class DbError : public std::runtime_error {
 public:
  DbError(const std::string& message, std::string sqlstate = {})
      : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  std::string sqlstate_;
};

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

using Param = std::optional<std::string>;  // nullopt binds SQL NULL

// Runs one statement with $1.. bound as text; throws DbError unless it succeeds.
Result exec(PGconn* conn, const std::string& sql, const std::vector<Param>& params = {});

// Runs a script of several statements (no parameters); throws DbError with the failing line.
void exec_script(PGconn* conn, const std::string& sql);

// The value at (row, column), or nothing for NULL.
std::optional<std::string> get(const Result& result, int row, int column);
// The value at (row, column); NULL reads as "".
std::string get_text(const Result& result, int row, int column);
int rows(const Result& result);

// Opens a transaction and rolls it back unless commit() ran.
class Transaction {
 public:
  explicit Transaction(PGconn* conn);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  PGconn* conn() const { return conn_; }

 private:
  PGconn* conn_;
  bool open_ = true;
};

// Rolls back whatever transaction `conn` is in; logs instead of throwing.
void rollback_quietly(PGconn* conn);

}  // namespace korvani::cloud::db
