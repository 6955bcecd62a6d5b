#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvani::cloud::rest {

struct ColumnInfo {
  std::string name;
  std::string type;  // PostgreSQL type name without modifiers, usable in a cast: "text", "double precision"
  bool not_null = false;
  std::optional<std::string> default_expression;  // SQL text from the catalog
};

struct TableInfo {
  std::string name;
  bool is_view = false;
  std::vector<ColumnInfo> columns;
  std::vector<std::string> primary_key;

  const ColumnInfo* column(std::string_view name) const;
};

struct ArgumentInfo {
  std::string name;  // empty for an unnamed argument
  std::string type;
  bool has_default = false;
};

enum class ResultShape { Void, Scalar, Row };

struct FunctionInfo {
  std::string name;
  std::vector<ArgumentInfo> inputs;
  ResultShape shape = ResultShape::Scalar;
  bool returns_set = false;
  std::vector<ColumnInfo> result_columns;  // Row results whose columns are known
  char volatility = 'v';                   // 'i' immutable, 's' stable, 'v' volatile
};

// Tables, views and functions of the `public` schema, read from pg_catalog. Immutable once loaded.
class SchemaCache {
 public:
  static SchemaCache load(PGconn* conn);
  SchemaCache() = default;
  SchemaCache(std::vector<TableInfo> tables, std::vector<FunctionInfo> functions);

  const TableInfo* table(std::string_view name) const;
  std::vector<const FunctionInfo*> functions(std::string_view name) const;
  std::size_t table_count() const { return tables_.size(); }

 private:
  std::unordered_map<std::string, TableInfo> tables_;
  std::unordered_multimap<std::string, FunctionInfo> functions_;
};

// The process-wide cache of the connection's database. `current_schema` loads it on first use;
// `refresh_schema` reads it again. After a name was not found, `refresh_schema_after_miss` reads it
// again unless it is younger than a second (then none), since migrations may have added the name.
std::shared_ptr<const SchemaCache> current_schema(PGconn* conn);
std::shared_ptr<const SchemaCache> refresh_schema(PGconn* conn);
std::shared_ptr<const SchemaCache> refresh_schema_after_miss(PGconn* conn);
void forget_schema();

}  // namespace korvani::cloud::rest
