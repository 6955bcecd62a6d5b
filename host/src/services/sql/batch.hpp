#pragma once

#include <sqlite3.h>

#include "bridge/json.hpp"

namespace korvani::sql {

// Runs a list of statements as one transaction on one connection: BEGIN IMMEDIATE, each
// statement in order, COMMIT. Other connections keep seeing the database as it was until
// the commit, so a reader never meets a table half rewritten.
//
// `statements` is an array of {"query": text, "values": array (optional),
// "skipOnError": bool (optional), "requireChange": bool (optional)}. Each query holds
// exactly one statement, bound like execute_statement. A failing statement rolls the whole
// batch back and throws bridge::CommandError with SQLite's message and the statement's
// 1-based position, unless it is marked skipOnError: then only that statement's own effect
// is undone (SQLite undoes a failed statement) and the batch goes on. A statement marked
// requireChange that changes no row fails the batch with "the statement changed no row", so
// a guarded UPDATE (stock that must still cover a sale) can hold the rest of the batch back. Transaction
// control (BEGIN, COMMIT, SAVEPOINT,
// ...) and connection settings are refused inside a batch.
//
// Returns one entry per statement: {"rowsAffected": n, "lastInsertId": id}, or for a
// skipped statement {"rowsAffected": 0, "lastInsertId": 0, "error": message}.
json run_batch(sqlite3* db, const json& statements);

}  // namespace korvani::sql
