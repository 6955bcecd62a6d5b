#pragma once

// The SQLite baseline the bridge and sql benchmarks measure against: a temporary folder and
// one direct connection set up with the host's settings (WAL, foreign keys, busy timeout).
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace korvani::bench {

namespace fs = std::filesystem;

inline constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS item (id INTEGER PRIMARY KEY, name TEXT, qty REAL)";
inline constexpr const char* kInsert = "INSERT INTO item (name, qty) VALUES (?, ?)";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "korvani-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// A direct SQLite connection set up as the host and the page set up theirs.
class DirectDb {
 public:
  explicit DirectDb(const fs::path& file) {
    check(db_,
          sqlite3_open_v2(file.c_str(), &db_,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
          "open");
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA foreign_keys = ON");
    exec(kCreate);
    check(db_, sqlite3_prepare_v2(db_, kInsert, -1, &insert_, nullptr), "prepare");
  }
  ~DirectDb() {
    sqlite3_finalize(insert_);
    sqlite3_close_v2(db_);
  }
  DirectDb(const DirectDb&) = delete;
  DirectDb& operator=(const DirectDb&) = delete;

  void exec(const char* sql) { check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), sql); }

  sqlite3* handle() const { return db_; }

  void insert(std::int64_t n) {
    sqlite3_bind_text(insert_, 1, "rice", -1, SQLITE_STATIC);
    sqlite3_bind_double(insert_, 2, static_cast<double>(n) + 0.5);
    check(db_, sqlite3_step(insert_), "insert");
    sqlite3_reset(insert_);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

}  // namespace korvani::bench
