/*
 * Reads the tables, views and functions of the public schema in one catalog query and turns the
 * JSON it returns into TableInfo and FunctionInfo values. It keeps one immutable SchemaCache per
 * database in a process-wide map guarded by a mutex. Callers receive shared pointers, so a cache
 * that forget_schema dropped or a reload replaced stays valid for requests still holding it.
 * current_schema loads on first use and refresh_schema always reads again and stores the result.
 * refresh_schema_after_miss reads again only when the stored copy is at least a second old.
 */
#include "rest/schema_cache.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "rest/api_error.hpp"

namespace korvani::cloud::rest {
namespace {

// One round trip: every table, view and function of `public` as a JSON document.
constexpr const char* kCatalogQuery = R"SQL(
SELECT json_build_object(
  'tables', coalesce((
    SELECT json_agg(json_build_object(
      'name', c.relname,
      'view', c.relkind IN ('v', 'm'),
      'columns', (
        SELECT coalesce(json_agg(json_build_object(
                 'name', a.attname,
                 'type', format_type(a.atttypid, NULL),
                 'not_null', a.attnotnull,
                 'default', pg_get_expr(d.adbin, d.adrelid)) ORDER BY a.attnum), '[]'::json)
        FROM pg_attribute a
        LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
        WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped),
      'primary_key', (
        SELECT coalesce(json_agg(a.attname ORDER BY k.ord), '[]'::json)
        FROM pg_constraint con
        CROSS JOIN LATERAL unnest(con.conkey) WITH ORDINALITY AS k(attnum, ord)
        JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum
        WHERE con.conrelid = c.oid AND con.contype = 'p')))
    FROM pg_class c
    JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v', 'm', 'f')), '[]'::json),
  'functions', coalesce((
    SELECT json_agg(json_build_object(
      'name', p.proname,
      'set', p.proretset,
      'volatility', p.provolatile,
      'defaults', p.pronargdefaults,
      'return_type', format_type(p.prorettype, NULL),
      'return_kind', rt.typtype,
      'arg_types', (
        SELECT coalesce(json_agg(format_type(u.t, NULL) ORDER BY u.o), '[]'::json)
        FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY AS u(t, o)),
      'arg_names', coalesce(p.proargnames, '{}'::text[]),
      'arg_modes', coalesce(p.proargmodes::text[], '{}'::text[]),
      'row_columns', CASE WHEN rt.typrelid <> 0 THEN (
        SELECT json_agg(json_build_object('name', a.attname, 'type', format_type(a.atttypid, NULL))
                        ORDER BY a.attnum)
        FROM pg_attribute a
        WHERE a.attrelid = rt.typrelid AND a.attnum > 0 AND NOT a.attisdropped) END))
    FROM pg_proc p
    JOIN pg_namespace n ON n.oid = p.pronamespace
    JOIN pg_type rt ON rt.oid = p.prorettype
    WHERE n.nspname = 'public' AND p.prokind = 'f'
      AND p.prorettype NOT IN ('trigger'::regtype, 'event_trigger'::regtype)), '[]'::json)
)::text
)SQL";

// at() throws for a missing key, so a catalog document of an unexpected form fails the whole load
// instead of yielding a partial table.
TableInfo read_table(const nlohmann::json& t) {
  TableInfo table;
  table.name = t.at("name").get<std::string>();
  table.is_view = t.at("view").get<bool>();
  for (const auto& c : t.at("columns")) {
    ColumnInfo column;
    column.name = c.at("name").get<std::string>();
    column.type = c.at("type").get<std::string>();
    column.not_null = c.at("not_null").get<bool>();
    // A column without a default has null in the catalog and keeps an empty optional.
    if (!c.at("default").is_null()) column.default_expression = c.at("default").get<std::string>();
    table.columns.push_back(std::move(column));
  }
  for (const auto& k : t.at("primary_key")) table.primary_key.push_back(k.get<std::string>());
  return table;
}

// Splits the argument lists of pg_proc into inputs and, for RETURNS TABLE / OUT arguments, result
// columns. Modes: i = in, o = out, b = inout, v = variadic, t = table column.
FunctionInfo read_function(const nlohmann::json& f) {
  FunctionInfo function;
  function.name = f.at("name").get<std::string>();
  function.returns_set = f.at("set").get<bool>();
  // The catalog gives volatility as a one-letter string; only its first character is kept.
  function.volatility = f.at("volatility").get<std::string>().front();
  const auto& types = f.at("arg_types");
  const auto& names = f.at("arg_names");
  const auto& modes = f.at("arg_modes");
  std::vector<ColumnInfo> out_columns;
  for (std::size_t i = 0; i < types.size(); ++i) {
    // The query substitutes empty arrays when the catalog has no modes or names. A missing mode
    // then counts as an input and a missing name as unnamed.
    const std::string mode = i < modes.size() ? modes[i].get<std::string>() : "i";
    const std::string name = i < names.size() ? names[i].get<std::string>() : "";
    const std::string type = types[i].get<std::string>();
    // An inout argument lands in both lists: it is an input and also a result column.
    if (mode == "i" || mode == "b" || mode == "v") function.inputs.push_back({name, type, false});
    if (mode == "o" || mode == "b" || mode == "t") out_columns.push_back({name, type, false, std::nullopt});
  }
  const int defaults = f.at("defaults").get<int>();
  // Defaults belong to the last inputs. Example: inputs a, b, c with 2 defaults mark b and c. A
  // count larger than the number of inputs stops at the first input.
  for (int i = 0; i < defaults && i < static_cast<int>(function.inputs.size()); ++i) {
    function.inputs[function.inputs.size() - 1 - static_cast<std::size_t>(i)].has_default = true;
  }

  const std::string return_type = f.at("return_type").get<std::string>();
  const std::string kind = f.at("return_kind").get<std::string>();
  if (return_type == "void") {
    function.shape = ResultShape::Void;
  } else if (kind == "c") {
    function.shape = ResultShape::Row;
    for (const auto& c : f.at("row_columns")) {
      function.result_columns.push_back(
          {c.at("name").get<std::string>(), c.at("type").get<std::string>(), false, std::nullopt});
    }
  } else if (return_type == "record") {
    function.shape = ResultShape::Row;
    function.result_columns = std::move(out_columns);
  } else {
    // Any other return type is treated as a value; returns_set still tells whether a set of such
    // values comes back.
    function.shape = ResultShape::Scalar;
  }
  return function;
}

// One cache per database: a process serves one database, but tests reach several.
struct Held {
  // A pointer to const, so it can be handed to several requests at once.
  std::shared_ptr<const SchemaCache> cache;
  std::chrono::steady_clock::time_point loaded_at;
};
std::mutex holder_mutex;
// Keyed by database_key; entries are replaced on reload and all removed by forget_schema.
std::map<std::string, Held> holders;

// A cache that misses a name is read again, but not more than once a second, so that clients
// asking for missing names cannot keep the database busy reading its catalog.
constexpr std::chrono::seconds kMinimumReloadInterval{1};

std::string database_key(PGconn* conn) {
  // Null parts become empty text. Example: host db, port 5432 and database app give "db:5432/app".
  const char* host = PQhost(conn);
  const char* port = PQport(conn);
  const char* name = PQdb(conn);
  return std::string(host ? host : "") + ":" + (port ? port : "") + "/" + (name ? name : "");
}

}  // namespace

const ColumnInfo* TableInfo::column(std::string_view name) const {
  for (const ColumnInfo& c : columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The name is copied before the record is moved into the map, so the key never reads a moved-from
// string. With a repeated table name the first one stays, since emplace does not replace.
// Functions use a multimap, so overloads sharing a name are all kept.
SchemaCache::SchemaCache(std::vector<TableInfo> tables, std::vector<FunctionInfo> functions) {
  for (TableInfo& table : tables) {
    std::string name = table.name;
    tables_.emplace(std::move(name), std::move(table));
  }
  for (FunctionInfo& function : functions) {
    std::string name = function.name;
    functions_.emplace(std::move(name), std::move(function));
  }
}

SchemaCache SchemaCache::load(PGconn* conn) {
  PGresult* result = PQexec(conn, kCatalogQuery);
  // Any result other than exactly one row of tuples is an error; the result is cleared before
  // throwing.
  if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) {
    const std::string message = PQresultErrorMessage(result);
    PQclear(result);
    throw ApiException(errors::internal("Could not read the database catalog: " + message));
  }
  // PQgetvalue returns text owned by the result, so it is parsed before PQclear.
  const nlohmann::json catalog = nlohmann::json::parse(PQgetvalue(result, 0, 0));
  PQclear(result);

  std::vector<TableInfo> tables;
  for (const auto& t : catalog.at("tables")) tables.push_back(read_table(t));
  std::vector<FunctionInfo> functions;
  for (const auto& f : catalog.at("functions")) functions.push_back(read_function(f));
  return SchemaCache(std::move(tables), std::move(functions));
}

const TableInfo* SchemaCache::table(std::string_view name) const {
  const auto it = tables_.find(std::string(name));
  return it == tables_.end() ? nullptr : &it->second;
}

std::vector<const FunctionInfo*> SchemaCache::functions(std::string_view name) const {
  std::vector<const FunctionInfo*> found;
  // Returns every overload of the name, or an empty vector when the name is unknown.
  const auto [first, last] = functions_.equal_range(std::string(name));
  for (auto it = first; it != last; ++it) found.push_back(&it->second);
  return found;
}

std::shared_ptr<const SchemaCache> current_schema(PGconn* conn) {
  {
    std::lock_guard lock(holder_mutex);
    const auto it = holders.find(database_key(conn));
    // The lock is released before loading, so a slow catalog query does not hold the mutex.
    if (it != holders.end()) return it->second.cache;
  }
  // Two callers that miss at once may both load; the later store replaces the earlier.
  return refresh_schema(conn);
}

std::shared_ptr<const SchemaCache> refresh_schema(PGconn* conn) {
  auto fresh = std::make_shared<const SchemaCache>(SchemaCache::load(conn));
  std::lock_guard lock(holder_mutex);
  // Stores the new copy together with the time it was read, which refresh_schema_after_miss
  // compares against.
  holders[database_key(conn)] = Held{fresh, std::chrono::steady_clock::now()};
  return fresh;
}

std::shared_ptr<const SchemaCache> refresh_schema_after_miss(PGconn* conn) {
  {
    std::lock_guard lock(holder_mutex);
    const auto it = holders.find(database_key(conn));
    // A missing entry, or one at least a second old, is reloaded. A younger one gives nullptr,
    // which tells the caller to keep its error.
    if (it != holders.end() &&
        std::chrono::steady_clock::now() - it->second.loaded_at < kMinimumReloadInterval) {
      return nullptr;
    }
  }
  return refresh_schema(conn);
}

void forget_schema() {
  std::lock_guard lock(holder_mutex);
  // Drops the entries of every database; pointers already handed out stay valid.
  holders.clear();
}

}  // namespace korvani::cloud::rest
