#pragma once

#include <sqlite3.h>

#include "bridge/json.hpp"

namespace korvani::sql {

// Binds one JSON argument to parameter `index` (1-based) by its JSON kind:
// null → NULL, string → TEXT, integer → INTEGER, other number → REAL, boolean → 1/0,
// array/object → its JSON text. Returns SQLite's result code.
int bind_value(sqlite3_stmt* stmt, int index, const json& value);

// The JSON form of column `column` of the current row: INTEGER → integer,
// REAL → number (non-finite → null), TEXT → string, NULL → null, BLOB → array of bytes.
json column_value(sqlite3_stmt* stmt, int column);

}  // namespace korvani::sql
