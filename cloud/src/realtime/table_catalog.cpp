/*
 * Builds the in-memory catalog of tables that carry the korvani_realtime trigger. load() runs the
 * published-tables query, and describe() reads each table's columns and primary key and composes
 * the three SQL statements the change feed later runs for it. Tables without a primary key are
 * left out. The new map is built without holding the lock and swapped in under mutex_, so find()
 * and in_schema() see either the whole old set or the whole new one. read_policy_condition folds
 * the table's read policies from pg_policy into readable_old_row_sql.
 */
#include "realtime/table_catalog.hpp"

#include "db/pg.hpp"

namespace korvani::cloud::realtime {
namespace {

// Internal triggers are excluded. Rows come sorted by schema, then table. relrowsecurity arrives
// as the text "t" or "f".
constexpr const char* kPublishedTables =
    "SELECT n.nspname, c.relname, c.oid::text, c.relrowsecurity FROM pg_trigger t "
    "JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
    "WHERE t.tgname = 'korvani_realtime' AND NOT t.tgisinternal ORDER BY 1, 2";

// Only user columns, in table order: attnum > 0 skips system columns, and dropped columns are
// filtered out.
constexpr const char* kColumns =
    "SELECT a.attname, ty.typname FROM pg_attribute a JOIN pg_type ty ON ty.oid = a.atttypid "
    "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";

// Key columns in their order within the primary-key index, so the $1..$n of key_condition follow
// that order. A table without a primary key yields no rows.
constexpr const char* kKeyColumns =
    "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
    "AND a.attnum = ANY (i.indkey) WHERE i.indrelid = $1::oid AND i.indisprimary "
    "ORDER BY array_position(i.indkey::int2[], a.attnum)";

// Read policies that apply to signed-in users: those for every role and those for authenticated.
constexpr const char* kReadPolicies =
    "SELECT p.polpermissive, pg_get_expr(p.polqual, p.polrelid) FROM pg_policy p "
    "WHERE p.polrelid = $1::oid AND p.polcmd IN ('r', '*') AND (p.polroles = '{0}'::oid[] "
    "OR EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = 'authenticated' AND r.oid = ANY (p.polroles)))";

// Key columns {id, tenant} give "id" = $1 AND "tenant" = $2, with both names quoted. An empty list
// gives an empty string, but describe() returns before it calls this with no key.
std::string key_condition(const std::vector<std::string>& key_columns) {
  std::string condition;
  for (std::size_t i = 0; i < key_columns.size(); ++i) {
    if (i > 0) condition += " AND ";
    condition += quote_identifier(key_columns[i]) + " = $" + std::to_string(i + 1);
  }
  return condition;
}

// The read policies as one condition, combined as PostgreSQL combines them: any permissive
// policy admits a row, every restrictive one must. No permissive policy admits nothing; a
// policy without a readable condition counts as refusing.
std::string read_policy_condition(PGconn* conn, const std::string& oid, bool row_security) {
  // Without row security, only the has_table_privilege check in the composed statement limits the
  // read.
  if (!row_security) return "true";
  const db::Result policies = db::exec(conn, kReadPolicies, {oid});
  std::string permissive;
  std::string restrictive;
  for (int row = 0; row < db::rows(policies); ++row) {
    const auto expression = db::get(policies, row, 1);
    // A policy whose qual comes back NULL becomes "(false)". Permissive A and B with restrictive R
    // give ((A) OR (B)) AND (R).
    const std::string condition = "(" + expression.value_or("false") + ")";
    if (db::get_text(policies, row, 0) == "t") {
      permissive += (permissive.empty() ? "" : " OR ") + condition;
    } else {
      // Each restrictive term carries its own leading " AND ", so the list can be appended
      // directly after the permissive group.
      restrictive += " AND " + condition;
    }
  }
  // Under row security, a table with only restrictive policies, or with no policy at all, admits
  // no old row.
  if (permissive.empty()) return "false";
  return "(" + permissive + ")" + restrictive;
}

std::shared_ptr<const TableInfo> describe(PGconn* conn, std::string schema, std::string name, std::string oid,
                                          bool row_security) {
  auto info = std::make_shared<TableInfo>();
  info->schema = std::move(schema);
  info->name = std::move(name);
  info->oid = std::move(oid);
  const db::Result columns = db::exec(conn, kColumns, {info->oid});
  for (int row = 0; row < db::rows(columns); ++row) {
    info->columns.push_back(Column{db::get_text(columns, row, 0), db::get_text(columns, row, 1)});
  }
  const db::Result keys = db::exec(conn, kKeyColumns, {info->oid});
  for (int row = 0; row < db::rows(keys); ++row) info->key_columns.push_back(db::get_text(keys, row, 0));
  // The statements are keyed by the primary key, so a table without one gets no entry; load()
  // skips the nullptr.
  if (info->key_columns.empty()) return nullptr;

  const std::string table = quote_identifier(info->schema) + "." + quote_identifier(info->name);
  const std::string condition = key_condition(info->key_columns);
  info->readable_row_sql = "SELECT 1 FROM " + table + " WHERE " + condition;
  info->read_row_sql = "SELECT to_jsonb(r)::text FROM " + table + " r WHERE " + condition;
  // The alias is the table's own name, so policy conditions read the old row's columns whether
  // they name them plainly or qualified by the table.
  info->readable_old_row_sql = "SELECT 1 FROM json_populate_record(NULL::" + table + ", $1::json) AS " +
                               quote_identifier(info->name) +
                               " WHERE has_table_privilege($2::oid, 'SELECT') AND " +
                               read_policy_condition(conn, info->oid, row_security);
  return info;
}

}  // namespace

// Doubles each embedded double quote and wraps the name in quotes: my"tab becomes "my""tab". An
// empty name becomes "".
std::string quote_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

bool TableInfo::has_column(std::string_view column) const {
  for (const auto& known : columns) {
    if (known.name == column) return true;
  }
  return false;
}

// Every query runs before the lock is taken. If one throws, tables_ and loaded_ keep their earlier
// values.
void TableCatalog::load(PGconn* conn) {
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const TableInfo>, std::less<>> tables;
  const db::Result published = db::exec(conn, kPublishedTables);
  for (int row = 0; row < db::rows(published); ++row) {
    auto info = describe(conn, db::get_text(published, row, 0), db::get_text(published, row, 1),
                         db::get_text(published, row, 2), db::get_text(published, row, 3) == "t");
    if (info) tables.emplace(std::make_pair(info->schema, info->name), std::move(info));
  }
  std::lock_guard lock(mutex_);
  tables_ = std::move(tables);
  // Set even when no table is published, so check_bindings then reports unknown tables instead of
  // "not ready".
  loaded_ = true;
}

bool TableCatalog::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

std::shared_ptr<const TableInfo> TableCatalog::find(std::string_view schema, std::string_view table) const {
  std::lock_guard lock(mutex_);
  // Returns a shared pointer, so a caller keeps its TableInfo even after a later load() replaces
  // the map.
  const auto found = tables_.find(std::make_pair(std::string(schema), std::string(table)));
  return found == tables_.end() ? nullptr : found->second;
}

// A linear scan over all tables. An empty result is what check_bindings treats as an unknown
// schema.
std::vector<std::shared_ptr<const TableInfo>> TableCatalog::in_schema(std::string_view schema) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<const TableInfo>> found;
  for (const auto& [name, info] : tables_) {
    if (name.first == schema) found.push_back(info);
  }
  return found;
}

}  // namespace korvani::cloud::realtime
