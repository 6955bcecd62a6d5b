#pragma once

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "realtime/change.hpp"

namespace korvani::cloud::realtime {

// A table whose changes are published (it carries the korvani_realtime trigger), with the
// statements the change feed runs for it. Identifiers come from the catalog and are quoted.
struct TableInfo {
  std::string schema;
  std::string name;
  std::string oid;
  std::vector<Column> columns;
  std::vector<std::string> key_columns;
  // Whether the row with the key ($1..$n) is readable; runs as the subscriber, under its policies.
  std::string readable_row_sql;
  // The current row with the key as JSON text; runs as the service.
  std::string read_row_sql;
  // Whether the table's read policies let the subscriber read the old row ($1 JSON, $2 table oid).
  std::string readable_old_row_sql;

  bool has_column(std::string_view column) const;
};

// The published tables, read once from the database.
class TableCatalog {
 public:
  // Reads the published tables; throws db::DbError.
  void load(PGconn* conn);
  bool loaded() const;

  std::shared_ptr<const TableInfo> find(std::string_view schema, std::string_view table) const;
  // Every published table of a schema.
  std::vector<std::shared_ptr<const TableInfo>> in_schema(std::string_view schema) const;

 private:
  mutable std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const TableInfo>, std::less<>> tables_;
};

std::string quote_identifier(std::string_view name);

}  // namespace korvani::cloud::realtime
