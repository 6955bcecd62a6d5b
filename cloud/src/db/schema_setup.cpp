/*
 * Brings a database up to date at start-up. Under a session advisory lock, it runs the compiled
 * platform schema file by file, then applies each migration file not yet recorded and stores the
 * SHA-256 checksum of its text. Each platform file and each migration runs in its own transaction.
 * A migration's record is inserted in the same transaction as its script, so a failed migration
 * leaves no record and runs again on the next start.
 */
#include "db/schema_setup.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/log.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::db {
namespace {

// Arbitrary constant shared by every korvani-cloud process.
constexpr const char* kSetupLockKey = "7301940273491027";

// Errors that two databases of one cluster can raise when they create the same cluster-wide
// role at the same moment; the platform schema is idempotent, so running it again settles them.
bool is_creation_race(const DbError& error) {
  // The PostgreSQL codes for unique violation, duplicate object, internal error, serialization
  // failure and deadlock.
  static const std::set<std::string> kCodes = {"23505", "42710", "XX000", "40001", "40P01"};
  return kCodes.contains(error.sqlstate());
}

void run_file_in_transaction(PGconn* conn, const SqlFile& file) {
  Transaction tx(conn);
  exec_script(conn, file.sql);
  tx.commit();
}

void run_platform_schema(PGconn* conn, const std::vector<SqlFile>& platform) {
  for (const auto& file : platform) {
    // Only race errors are retried, for at most five attempts with sleeps of 50, 100, 150 and 200
    // ms between them. The fifth failure, or any other error, is rethrown with the file name.
    for (int attempt = 1;; ++attempt) {
      try {
        // A failing file is rolled back as its Transaction unwinds, so each retry starts outside
        // any transaction.
        run_file_in_transaction(conn, file);
        break;
      } catch (const DbError& e) {
        if (attempt < 5 && is_creation_race(e)) {
          common::log::info("platform schema " + file.name + " raced another start (" + e.what() +
                            "); retrying");
          std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
          continue;
        }
        throw DbError("platform schema " + file.name + " failed: " + e.what(), e.sqlstate());
      }
    }
  }
}

std::map<std::string, std::string> applied_migrations(PGconn* conn) {
  std::map<std::string, std::string> applied;
  const Result result = exec(conn, "SELECT name, checksum FROM korvani_meta.schema_migrations");
  for (int row = 0; row < rows(result); ++row)
    applied.emplace(get_text(result, row, 0), get_text(result, row, 1));
  return applied;
}

void apply_migration(PGconn* conn, const SqlFile& file, const std::string& sum) {
  Transaction tx(conn);
  try {
    exec_script(conn, file.sql);
  } catch (const DbError& e) {
    throw DbError("migration " + file.name + " failed: " + e.what(), e.sqlstate());
  }
  // The record is written in the script's own transaction, so a migration counts as applied only
  // once both have committed.
  exec(conn, "INSERT INTO korvani_meta.schema_migrations (name, checksum) VALUES ($1, $2)", {file.name, sum});
  tx.commit();
}

class SetupLock {
 public:
  explicit SetupLock(PGconn* conn) : conn_(conn) {
    // pg_advisory_lock blocks until the session-level lock is free. A second process starting at
    // the same time waits here and then finds the work already done.
    exec(conn_, "SELECT pg_advisory_lock($1::bigint)", {std::string(kSetupLockKey)});
  }
  ~SetupLock() {
    try {
      // Rolling back first matters because a transaction aborted by an error would reject the
      // unlock statement.
      rollback_quietly(conn_);
      exec(conn_, "SELECT pg_advisory_unlock($1::bigint)", {std::string(kSetupLockKey)});
    } catch (const DbError& e) {
      // The destructor must not throw. A session-level advisory lock is also released when its
      // session closes.
      common::log::warn(std::string("releasing the schema setup lock failed: ") + e.what());
    }
  }
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;

 private:
  PGconn* conn_;
};

}  // namespace

std::string checksum(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // Holds 64 hex characters plus the terminating null that sodium_bin2hex writes.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::vector<SqlFile> load_migrations(const std::filesystem::path& dir) {
  std::error_code ec;
  // With the error_code overload, an unreadable path counts as missing instead of throwing.
  if (!std::filesystem::is_directory(dir, ec)) {
    throw DbError("migrations folder " + dir.string() + " does not exist (see --migrations-dir)");
  }
  std::vector<SqlFile> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Subfolders and other files are skipped. The extension check is case-sensitive, so 0002.SQL
    // is ignored.
    if (!entry.is_regular_file() || entry.path().extension() != ".sql") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) throw DbError("cannot read migration " + entry.path().string());
    std::ostringstream text;
    text << in.rdbuf();
    files.push_back(SqlFile{entry.path().filename().string(), text.str()});
  }
  // Byte-wise name order, so 10_x.sql sorts before 9_x.sql; zero-padded prefixes keep the numeric
  // order.
  std::sort(files.begin(), files.end(), [](const SqlFile& a, const SqlFile& b) { return a.name < b.name; });
  return files;
}

SetupReport prepare_database(PGconn* conn, const std::vector<SqlFile>& platform,
                             const std::vector<SqlFile>& migrations, const SetupOptions& options) {
  // Taken before any schema work and held until this call returns, across the platform schema and
  // every migration.
  SetupLock lock(conn);
  run_platform_schema(conn, platform);

  SetupReport report;
  const auto applied = applied_migrations(conn);
  // Recorded migrations that have no file in the folder are not checked at all.
  for (const auto& file : migrations) {
    const std::string sum = checksum(file.sql);
    const auto found = applied.find(file.name);
    if (found == applied.end()) {
      apply_migration(conn, file, sum);
      common::log::info("applied migration " + file.name);
      report.applied.push_back(file.name);
    } else if (found->second != sum) {
      const std::string message = "migration " + file.name +
                                  " changed after it was applied; add a new migration instead of editing it";
      if (!options.tolerate_changed_migrations) throw DbError(message);
      common::log::warn(message);
    }
  }
  return report;
}

}  // namespace korvani::cloud::db
