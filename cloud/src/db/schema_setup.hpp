#pragma once

#include <libpq-fe.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/bootstrap_sql.hpp"

namespace korvani::cloud::db {

// Every *.sql file of `dir`, in file-name order. A missing folder is an error.
std::vector<SqlFile> load_migrations(const std::filesystem::path& dir);

struct SetupOptions {
  // Development tolerates a migration whose text changed after it was applied (with a warning);
  // otherwise that stops the start, since the database no longer matches the files.
  bool tolerate_changed_migrations = false;
};

struct SetupReport {
  std::vector<std::string> applied;  // migrations applied by this call, in order
};

// Brings the database up to date: runs the platform schema (idempotent), then applies each
// migration not yet recorded in korvani_meta.schema_migrations, each in its own transaction.
// Holds a database-wide advisory lock throughout, so concurrent starts do the work once.
// Throws DbError naming the failing file.
SetupReport prepare_database(PGconn* conn, const std::vector<SqlFile>& platform,
                             const std::vector<SqlFile>& migrations, const SetupOptions& options = {});

// Hex SHA-256 of a file's text, as recorded for applied migrations.
std::string checksum(const std::string& text);

}  // namespace korvani::cloud::db
