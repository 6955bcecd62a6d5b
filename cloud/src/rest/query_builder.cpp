/*
 * Turns a Plan into one SQL statement plus its text parameters. build_statement makes a Builder
 * for a single plan and calls build once. The action selects read, insert, update, delete or call,
 * and inserts, updates and deletes pass through mutation, which can return their rows. Every value
 * goes through bind, which appends it to params_ and returns the matching $n placeholder. Names
 * are quoted with quote_ident, and columns are qualified by the relation's quoted name. where_
 * caches the WHERE clause so its values are bound once per statement.
 */
#include "rest/query_builder.hpp"

namespace korvani::cloud::rest {
namespace {

// Tables and functions are always referenced in the public schema.
constexpr std::string_view kPublic = "\"public\".";

class Builder {
 public:
  // The quoted relation name qualifies every column and serves as the alias for call results and
  // RETURNING rows.
  explicit Builder(const Plan& plan) : plan_(plan), qualifier_(quote_ident(plan.relation)) {}

  Statement build() {
    switch (plan_.action) {
      case Action::Read:
        return read();
      case Action::Insert:
        return mutation(insert());
      case Action::Update:
        return update();
      case Action::Delete:
        return mutation(delete_rows());
      case Action::Call:
        return call();
    }
    return {};
  }

 private:
  // Placeholders are 1-based and match positions in params_: the first value bound is $1, and the
  // third is $3.
  std::string bind(std::string value) {
    params_.push_back(std::move(value));
    return "$" + std::to_string(params_.size());
  }

  std::string table() const { return std::string(kPublic) + qualifier_; }
  // For example, relation products and column id give "products"."id".
  std::string column(const std::string& name) const { return qualifier_ + "." + quote_ident(name); }

  // --- select list, conditions, order, range ---

  std::string select_list() const {
    std::string sql;
    // A star expands to every column of the qualifier. Other items are aliased to their JSON key,
    // which row_to_json and json_agg then use as the property name.
    for (const OutputItem& item : plan_.select) {
      if (!sql.empty()) sql += ", ";
      if (item.star) {
        sql += qualifier_ + ".*";
        continue;
      }
      sql += column(item.column);
      if (!item.cast.empty()) sql += "::" + item.cast;
      sql += " AS " + quote_ident(item.key);
    }
    return sql;
  }

  std::string leaf(const PlannedCondition& c) {
    const std::string col = column(c.column);
    switch (c.op) {
      case FilterOp::Eq:
        // Comparisons cast the bound text to the column's type, so PostgreSQL parses the value as
        // that type. For example, an integer column n with value 5 gives "t"."n" = $1::integer.
        return col + " = " + bind(c.value) + "::" + c.type;
      case FilterOp::Neq:
        return col + " <> " + bind(c.value) + "::" + c.type;
      case FilterOp::Gt:
        return col + " > " + bind(c.value) + "::" + c.type;
      case FilterOp::Gte:
        return col + " >= " + bind(c.value) + "::" + c.type;
      case FilterOp::Lt:
        return col + " < " + bind(c.value) + "::" + c.type;
      case FilterOp::Lte:
        return col + " <= " + bind(c.value) + "::" + c.type;
      case FilterOp::Like:
        // Pattern operators compare text on both sides, so they apply to a column of any type.
        return col + "::text LIKE " + bind(c.value) + "::text";
      case FilterOp::Ilike:
        return col + "::text ILIKE " + bind(c.value) + "::text";
      case FilterOp::Match:
        return col + "::text ~ " + bind(c.value) + "::text";
      case FilterOp::Imatch:
        return col + "::text ~* " + bind(c.value) + "::text";
      case FilterOp::IsDistinct:
        return col + " IS DISTINCT FROM " + bind(c.value) + "::" + c.type;
      case FilterOp::In:
        // The whole list is bound as one array literal and cast to an array of the column type.
        // For example, values a and b on a text column give = ANY($1::text[]) with $1 = {"a","b"}.
        return col + " = ANY(" + bind(array_literal(c.values)) + "::" + c.type + "[])";
      case FilterOp::Is:
        // Is binds no parameter; each IsValue maps to a fixed SQL test.
        switch (c.is_value) {
          case IsValue::Null:
            return col + " IS NULL";
          case IsValue::NotNull:
            return col + " IS NOT NULL";
          case IsValue::True:
            return col + " IS TRUE";
          case IsValue::False:
            return col + " IS FALSE";
          case IsValue::Unknown:
            return col + " IS UNKNOWN";
        }
    }
    // Reached only for an operator outside the enum, and it then matches no row.
    return "false";
  }

  std::string condition(const PlannedCondition& c) {
    std::string sql;
    if (c.kind == Condition::Kind::Leaf) {
      sql = leaf(c);
    } else if (c.children.empty()) {
      // An empty And is true and an empty Or is false, the identity of each operator.
      sql = c.kind == Condition::Kind::And ? "true" : "false";
    } else {
      const char* glue = c.kind == Condition::Kind::And ? " AND " : " OR ";
      for (const PlannedCondition& child : c.children) {
        if (!sql.empty()) sql += glue;
        sql += condition(child);
      }
      // The parentheses keep a group intact when it sits inside the outer AND of where().
      sql = "(" + sql + ")";
    }
    // Negation wraps the whole group after grouping.
    return c.negated ? "NOT (" + sql + ")" : sql;
  }

  // Built once per statement so that a count and a page share the same parameters.
  std::string where() {
    // After the first call the cached text is returned, so a second call binds nothing new and
    // reuses the same $n. With no conditions it returns the empty string and binds nothing.
    if (!where_.empty() || plan_.conditions.empty()) return where_;
    std::string sql;
    for (const PlannedCondition& c : plan_.conditions) {
      // Top-level conditions are joined with AND.
      sql += sql.empty() ? " WHERE " : " AND ";
      sql += condition(c);
    }
    where_ = sql;
    return where_;
  }

  std::string order_by() const {
    std::string sql;
    for (const PlannedOrder& term : plan_.order) {
      sql += sql.empty() ? " ORDER BY " : ", ";
      sql += column(term.column) + (term.descending ? " DESC" : " ASC");
      // NULLS placement is written only when the request chose one; otherwise PostgreSQL's default
      // applies.
      if (term.nulls_first) sql += *term.nulls_first ? " NULLS FIRST" : " NULLS LAST";
    }
    return sql;
  }

  std::string limit_offset() {
    std::string sql;
    // Limit and offset are bound as text and cast to bigint. An offset of 0 is left out.
    if (plan_.range.limit) sql += " LIMIT " + bind(std::to_string(*plan_.range.limit)) + "::bigint";
    if (plan_.range.offset > 0) sql += " OFFSET " + bind(std::to_string(plan_.range.offset)) + "::bigint";
    return sql;
  }

  // total, page_count and body over the rows of `inner`, a query whose rows carry the select list.
  std::string aggregate(const std::string& inner, const std::string& total) const {
    // _pgrst_t is the derived table's alias, so row_to_json over it serialises each row with the
    // select list's keys. With strip_nulls, keys whose value is null are dropped.
    const std::string row = plan_.strip_nulls ? "json_strip_nulls(row_to_json(_pgrst_t))" : "_pgrst_t";
    // Single-object mode takes the first array element, or JSON null when no row matched.
    // Otherwise an empty result becomes '[]'. page_count counts the rows of this page, while total
    // comes from the caller.
    const std::string body = plan_.single_object ? "coalesce((json_agg(" + row + ") -> 0)::text, 'null')"
                                                 : "coalesce(json_agg(" + row + "), '[]')::text";
    return "SELECT " + total + " AS total, count(*) AS page_count, " + body + " AS body FROM (" + inner +
           ") AS _pgrst_t";
  }

  Statement finish(std::string sql, ResultKind kind) {
    // params_ is moved out, so each Builder yields one statement.
    return Statement{std::move(sql), std::move(params_), kind};
  }

  // --- reads ---

  Statement read() {
    // where() is called twice here but binds once, so the count subquery and the page filter share
    // the same placeholders.
    const std::string from = " FROM " + table() + where();
    // Without count_exact, total is SQL NULL, which run_statement leaves unset.
    const std::string total = plan_.count_exact ? "(SELECT count(*) FROM " + table() + where() + ")" : "NULL";
    const std::string inner = "SELECT " + select_list() + from + order_by() + limit_offset();
    return finish(aggregate(inner, total), ResultKind::Rows);
  }

  // --- writes ---

  // Wraps INSERT/UPDATE/DELETE: with return=representation the affected rows go through the select
  // list; otherwise the bare statement runs, so that RLS read policies do not apply to it.
  Statement mutation(const std::string& statement) {
    if (!plan_.return_rows) return finish(statement, ResultKind::Command);
    // The CTE is aliased with the relation's qualifier, so select_list and order_by can name its
    // columns as they would the table's. Filters are not applied again to these rows.
    const std::string inner = "SELECT " + select_list() + " FROM _pgrst_rows AS " + qualifier_ + order_by();
    // The inner query has no limit here, so count(*) counts every affected row.
    const std::string total = plan_.count_exact ? "count(*)" : "NULL";
    return finish(
        "WITH _pgrst_rows AS (" + statement + " RETURNING " + qualifier_ + ".*) " + aggregate(inner, total),
        ResultKind::Rows);
  }

  std::string column_list() const {
    std::string sql;
    for (const ColumnInfo& c : plan_.write_columns) sql += (sql.empty() ? "" : ", ") + quote_ident(c.name);
    return sql;
  }

  std::string insert() {
    // The body is bound first, so it is always $1 in an insert.
    const std::string body = bind(plan_.body);
    std::string sql = "INSERT INTO " + table();
    if (plan_.write_columns.empty()) {
      // Objects without keys: one row of defaults per object.
      return sql + " SELECT FROM json_array_elements(" + body + "::json)";
    }
    sql += " (" + column_list() + ") SELECT ";
    // With missing_default, a key absent from an object takes the column default instead of NULL.
    // Each column tests its element with jsonb ?, binding the column name as a parameter. For
    // example, a column qty with default 1 inserts (1) cast to qty's type for an object lacking
    // qty.
    if (plan_.missing_default) {
      std::string values;
      for (const ColumnInfo& c : plan_.write_columns) {
        const std::string fallback =
            c.default_expression ? "(" + *c.default_expression + ")::" + c.type : "NULL";
        values += (values.empty() ? "" : ", ") + std::string("CASE WHEN _pgrst_x._pgrst_e ? ") +
                  bind(c.name) + " THEN _pgrst_r." + quote_ident(c.name) + " ELSE " + fallback + " END";
      }
      // WITH ORDINALITY and the ORDER BY keep the rows in array order.
      sql += values + " FROM jsonb_array_elements(" + body +
             "::jsonb) WITH ORDINALITY AS _pgrst_x(_pgrst_e, _pgrst_n) CROSS JOIN LATERAL "
             "jsonb_populate_record(NULL::" +
             table() + ", _pgrst_x._pgrst_e) AS _pgrst_r ORDER BY _pgrst_x._pgrst_n";
    } else {
      std::string values;
      for (const ColumnInfo& c : plan_.write_columns)
        values += (values.empty() ? "" : ", ") + std::string("_pgrst_r.") + quote_ident(c.name);
      // json_populate_recordset maps each object onto the table's row type, and only the written
      // columns are selected from it.
      sql += values + " FROM json_populate_recordset(NULL::" + table() + ", " + body + "::json) AS _pgrst_r";
    }
    if (plan_.resolution != Resolution::None) {
      std::string target;
      for (const std::string& name : plan_.conflict_columns)
        target += (target.empty() ? "" : ", ") + quote_ident(name);
      sql += " ON CONFLICT (" + target + ")";
      // DO UPDATE sets only the written columns, each from the proposed row in EXCLUDED.
      if (plan_.resolution == Resolution::IgnoreDuplicates) {
        sql += " DO NOTHING";
      } else {
        std::string sets;
        for (const ColumnInfo& c : plan_.write_columns) {
          sets += (sets.empty() ? "" : ", ") + quote_ident(c.name) + " = EXCLUDED." + quote_ident(c.name);
        }
        sql += " DO UPDATE SET " + sets;
      }
    }
    return sql;
  }

  Statement update() {
    if (plan_.empty_update) {
      // Nothing to change: an update that matches no row, still subject to the UPDATE privilege.
      const std::string name = quote_ident(plan_.write_columns.front().name);
      return mutation("UPDATE " + table() + " SET " + name + " = " + qualifier_ + "." + name +
                      " WHERE false");
    }
    // The object becomes one record of the table's type, joined as _pgrst_b. Each written column
    // takes its value from that record, and where() limits the target rows.
    const std::string body = bind(plan_.body);
    std::string sets;
    for (const ColumnInfo& c : plan_.write_columns) {
      sets += (sets.empty() ? "" : ", ") + quote_ident(c.name) + " = _pgrst_b." + quote_ident(c.name);
    }
    return mutation("UPDATE " + table() + " SET " + sets +
                    " FROM (SELECT * FROM json_populate_record(NULL::" + table() + ", " + body +
                    "::json)) AS _pgrst_b" + where());
  }

  // With no conditions, where() is empty and every row is targeted.
  std::string delete_rows() { return "DELETE FROM " + table() + where(); }

  // --- function calls ---

  // FROM items that provide the arguments, and the call expression itself.
  std::pair<std::string, std::string> call_parts() {
    const std::string function = std::string(kPublic) + qualifier_;
    if (!plan_.whole_body_type.empty()) {
      // A whole-body function gets the body as its single argument, cast to json or jsonb.
      return {"", function + "(" + bind(plan_.body) + "::" + plan_.whole_body_type + ")"};
    }
    if (plan_.arguments.empty()) return {"", function + "()"};
    std::string definitions;
    std::string named;
    for (const PlannedArgument& a : plan_.arguments) {
      // json_to_record's column definitions give each argument its declared type, and the call
      // uses named notation, so key order in the body does not matter. For example, an argument
      // amount of type numeric gives "amount" numeric and "amount" => _pgrst_args."amount".
      definitions += (definitions.empty() ? "" : ", ") + quote_ident(a.name) + " " + a.type;
      named += (named.empty() ? "" : ", ") + quote_ident(a.name) + " => _pgrst_args." + quote_ident(a.name);
    }
    return {"json_to_record(" + bind(plan_.body) + "::json) AS _pgrst_args(" + definitions + ")",
            function + "(" + named + ")"};
  }

  Statement call() {
    const auto [arguments, call] = call_parts();
    const std::string from_arguments = arguments.empty() ? "" : " FROM " + arguments;
    // A void function leaves nothing to read.
    if (plan_.shape == ResultShape::Void)
      return finish("SELECT " + call + from_arguments, ResultKind::Nothing);
    if (plan_.shape == ResultShape::Scalar && !plan_.returns_set) {
      // A single scalar becomes JSON text, and SQL NULL becomes 'null'.
      return finish("SELECT coalesce(to_json(" + call + ")::text, 'null') AS body" + from_arguments,
                    ResultKind::Value);
    }
    // LATERAL lets the call in FROM read the columns of _pgrst_args on its left.
    const std::string source = arguments.empty() ? call : arguments + " CROSS JOIN LATERAL " + call;
    if (plan_.shape == ResultShape::Scalar) {
      // A set of scalars is aggregated into a JSON array, which is '[]' when the set is empty.
      return finish("SELECT coalesce(json_agg(_pgrst_s._pgrst_v), '[]')::text AS body FROM " + source +
                        " AS _pgrst_s(_pgrst_v)",
                    ResultKind::Value);
    }
    // Row results are aliased with the qualifier, so select, filters, order and range apply to
    // them as they would to a table.
    const std::string inner = "SELECT " + select_list() + " FROM " + source + " AS " + qualifier_ + where() +
                              order_by() + limit_offset();
    // A single row comes back as an object, or 'null' when the function produced none.
    if (!plan_.returns_set) {
      return finish(
          "SELECT coalesce((json_agg(_pgrst_t) -> 0)::text, 'null') AS body FROM (" + inner + ") AS _pgrst_t",
          ResultKind::Value);
    }
    return finish(aggregate(inner, "NULL"), ResultKind::Rows);
  }

  const Plan& plan_;
  std::string qualifier_;
  std::vector<std::string> params_;
  std::string where_;
};

}  // namespace

std::string quote_ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string array_literal(const std::vector<std::string>& values) {
  // Every element is quoted, so commas, braces and spaces stay inside it. An empty vector gives
  // {}, an empty array.
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : values[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// A fresh Builder per call keeps params_ and the cached WHERE from carrying over between
// statements.
Statement build_statement(const Plan& plan) { return Builder(plan).build(); }

}  // namespace korvani::cloud::rest
