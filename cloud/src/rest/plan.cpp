/*
 * Turns a parsed ApiRequest into a Plan by resolving every table, function and column name it
 * mentions against the SchemaCache, throwing ApiException at the first unknown one. make_plan
 * copies the request-wide flags and then branches. Calls go through plan_call, which picks a
 * function overload and plans result rows when the function returns a row type with known columns.
 * Every other action looks up the table, plans select, conditions and order through plan_rows over
 * a Columns view, and adds write columns for inserts and updates. Columns borrows the catalog's
 * column vector, so it must not outlive the TableInfo or FunctionInfo it came from.
 */
#include "rest/plan.hpp"

#include <algorithm>
#include <set>

#include "rest/api_error.hpp"

namespace korvani::cloud::rest {
namespace {

// The columns rows of the target have: a table's or a row-returning function's.
class Columns {
 public:
  // Only a reference to the columns is kept. The relation name is used only in error messages.
  Columns(std::string relation, const std::vector<ColumnInfo>& columns)
      : relation_(std::move(relation)), columns_(columns) {}

  // A linear search by exact name. An unknown column used for reading, filtering or ordering
  // throws the column-not-found error naming the relation.
  const ColumnInfo& get(const std::string& name) const {
    for (const ColumnInfo& c : columns_) {
      if (c.name == name) return c;
    }
    throw ApiException(errors::column_not_found(relation_, name));
  }

  // Same search as get, but for columns being written (body keys and columns= entries), so a miss
  // raises the body-specific error.
  const ColumnInfo& get_written(const std::string& name) const {
    for (const ColumnInfo& c : columns_) {
      if (c.name == name) return c;
    }
    throw ApiException(errors::body_column_not_found(relation_, name));
  }

 private:
  std::string relation_;
  const std::vector<ColumnInfo>& columns_;
};

// An empty select list means the whole row, so it becomes one star item, and a star among other
// items expands in place. A named item keeps its catalog name, uses the alias as its JSON key when
// one is given, and carries its cast through unchanged. For example, column name with alias n
// gives key n; without an alias the key is name.
std::vector<OutputItem> plan_select(const std::vector<SelectItem>& items, const Columns& columns) {
  std::vector<OutputItem> out;
  if (items.empty()) out.push_back({true, "", "", ""});
  for (const SelectItem& item : items) {
    if (item.star()) {
      out.push_back({true, "", "", ""});
      continue;
    }
    const ColumnInfo& column = columns.get(item.column);
    out.push_back({false, column.name, item.alias.empty() ? column.name : item.alias, item.cast});
  }
  return out;
}

// Only '*' is replaced, so 'a*b*' becomes 'a%b%'.
std::string like_pattern(std::string value) {
  std::replace(value.begin(), value.end(), '*', '%');
  return value;
}

PlannedCondition plan_condition(const Condition& condition, const Columns& columns) {
  PlannedCondition out;
  out.kind = condition.kind;
  out.negated = condition.negated;
  // And and Or nodes recurse into their children and keep their own negation flag. Only leaves are
  // checked against the columns.
  if (condition.kind != Condition::Kind::Leaf) {
    for (const Condition& child : condition.children) out.children.push_back(plan_condition(child, columns));
    return out;
  }
  const Filter& filter = condition.filter;
  const ColumnInfo& column = columns.get(filter.column);
  out.column = column.name;
  // The column's type is kept so that the builder can cast bound text values to it.
  out.type = column.type;
  out.op = filter.op;
  // Negation on the condition and on the filter combine as exclusive-or: both set gives false, so
  // a double negation cancels out.
  out.negated = condition.negated != filter.negated;
  // Only like and ilike values are rewritten. Other operators keep the value as sent.
  out.value = (filter.op == FilterOp::Like || filter.op == FilterOp::Ilike) ? like_pattern(filter.value)
                                                                            : filter.value;
  out.values = filter.values;
  out.is_value = filter.is_value;
  return out;
}

// Used both by table requests and by row-returning functions. Each name is resolved through
// columns, and callers set the range themselves.
void plan_rows(const ApiRequest& request, const Columns& columns, Plan& plan) {
  plan.select = plan_select(request.select, columns);
  for (const Condition& condition : request.conditions) {
    plan.conditions.push_back(plan_condition(condition, columns));
  }
  for (const OrderTerm& term : request.order) {
    // Order terms use get, so an unknown order column is a column-not-found error.
    plan.order.push_back({columns.get(term.column).name, term.descending, term.nulls_first});
  }
}

// Columns an insert writes: `columns=` when given (other body keys are ignored), else every key of
// the body's objects in order of first appearance.
std::vector<ColumnInfo> insert_columns(const ApiRequest& request, const Columns& columns) {
  std::vector<ColumnInfo> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& name) {
    // Names are deduplicated before lookup, so a key repeated across objects is listed and checked
    // once, at the position of its first appearance.
    if (seen.insert(name).second) out.push_back(columns.get_written(name));
  };
  // When columns= is given, the body is not scanned at all.
  if (request.columns) {
    for (const std::string& name : *request.columns) add(name);
    return out;
  }
  auto add_keys = [&](const nlohmann::json& object) {
    for (const auto& [key, value] : object.items()) add(key);
  };
  if (request.payload.is_object()) {
    add_keys(request.payload);
  } else {
    // Otherwise read_body has already ensured an array of objects. An empty array, or objects
    // without keys, yields no write columns.
    for (const auto& object : request.payload) add_keys(object);
  }
  return out;
}

void plan_insert(const ApiRequest& request, const TableInfo& table, const Columns& columns, Plan& plan) {
  plan.write_columns = insert_columns(request, columns);
  // A single object is wrapped in brackets as text, so the builder always receives a JSON array.
  // The original body text is reused rather than reserialising the parsed value.
  plan.body = request.payload.is_object() ? "[" + request.body + "]" : request.body;
  plan.missing_default = request.preferences.missing_default;
  plan.resolution = request.preferences.resolution;
  // Conflict columns are needed only for upserts.
  if (plan.resolution == Resolution::None) return;
  // Names in on_conflict are checked against the table. Without on_conflict, the primary key
  // becomes the conflict target.
  if (request.on_conflict) {
    for (const std::string& name : *request.on_conflict)
      plan.conflict_columns.push_back(columns.get(name).name);
  } else {
    plan.conflict_columns = table.primary_key;
  }
  // With no on_conflict and no primary key there is nothing to conflict on, so the upsert is
  // refused.
  if (plan.conflict_columns.empty()) {
    throw ApiException(errors::invalid_request("An upsert on '" + table.name +
                                               "' needs on_conflict, because the table has no primary key"));
  }
}

bool is_json_type(const std::string& type) { return type == "json" || type == "jsonb"; }

// Picks the overload whose named arguments cover the body's keys and whose arguments without
// defaults are all given; failing that, one taking the whole body as its single json argument.
void plan_call(const ApiRequest& request, const SchemaCache& schema, Plan& plan) {
  // The body's keys are the argument names. For GET and HEAD calls, read_request built that body
  // from the query parameters.
  std::set<std::string> keys;
  for (const auto& [key, value] : request.payload.items()) keys.insert(key);

  const FunctionInfo* chosen = nullptr;
  for (const FunctionInfo* candidate : schema.functions(request.target)) {
    const bool covers = std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
      return std::any_of(candidate->inputs.begin(), candidate->inputs.end(),
                         [&](const ArgumentInfo& a) { return a.name == key; });
    });
    const bool complete =
        std::all_of(candidate->inputs.begin(), candidate->inputs.end(),
                    [&](const ArgumentInfo& a) { return a.has_default || keys.count(a.name); });
    // Among matching overloads, the one with the fewest inputs wins, and on a tie the first one
    // found stays. For example, with keys {a}, both f(a) and f(a, b with default) match, and f(a)
    // is chosen because 1 < 2.
    if (covers && complete && (!chosen || candidate->inputs.size() < chosen->inputs.size()))
      chosen = candidate;
  }
  // The fallback needs exactly one unnamed json or jsonb input. whole_body_type records that
  // input's type, which also stops named arguments from being planned.
  if (!chosen) {
    for (const FunctionInfo* candidate : schema.functions(request.target)) {
      if (candidate->inputs.size() == 1 && candidate->inputs[0].name.empty() &&
          is_json_type(candidate->inputs[0].type)) {
        chosen = candidate;
        plan.whole_body_type = candidate->inputs[0].type;
      }
    }
  }
  if (!chosen) {
    std::string list;
    // The error lists the body keys comma-separated, in the sorted order std::set keeps.
    for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + key;
    throw ApiException(errors::function_not_found(request.target, list));
  }
  // A function with volatility 'v' is refused when called by GET or HEAD.
  if (request.call_by_get && chosen->volatility == 'v') {
    throw ApiException(errors::volatile_function_by_get(chosen->name));
  }
  plan.shape = chosen->shape;
  plan.returns_set = chosen->returns_set;
  plan.body = request.body;
  if (plan.whole_body_type.empty()) {
    for (const ArgumentInfo& argument : chosen->inputs) {
      // Only inputs the caller supplied become arguments, in the function's declared order.
      // Omitted inputs with defaults are simply not named in the call.
      if (keys.count(argument.name)) plan.arguments.push_back({argument.name, argument.type});
    }
  }
  // Any select, filter, order, limit or positive offset counts as a request to shape rows.
  const bool shapes_rows = !request.select.empty() || !request.conditions.empty() || !request.order.empty() ||
                           request.range.limit || request.range.offset > 0;
  // A row result with known columns is planned like a table under the function's name, and it
  // keeps the range.
  if (chosen->shape == ResultShape::Row && !chosen->result_columns.empty()) {
    plan_rows(request, Columns(chosen->name, chosen->result_columns), plan);
    plan.range = request.range;
  } else if (chosen->shape == ResultShape::Row && !shapes_rows) {
    plan.select.push_back({true, "", "", ""});
  } else if (shapes_rows) {
    throw ApiException(errors::invalid_request(
        "The function " + chosen->name + " does not return rows: select, filters and order do not apply"));
  }
}

}  // namespace

Plan make_plan(const ApiRequest& request, const SchemaCache& schema) {
  Plan plan;
  plan.action = request.action;
  plan.head = request.head;
  plan.relation = request.target;
  plan.single_object = request.single_object;
  plan.strip_nulls = request.strip_nulls;
  plan.count_exact = request.preferences.count_exact;
  // Only return=representation asks a mutation for its affected rows.
  plan.return_rows = request.preferences.return_pref == ReturnPreference::Representation;

  // Calls never look up a table.
  if (request.action == Action::Call) {
    plan_call(request, schema, plan);
    return plan;
  }

  const TableInfo* table = schema.table(request.target);
  if (!table) throw ApiException(errors::table_not_found(request.target));
  const Columns columns(table->name, table->columns);
  // Select, filters and order are planned for every table action, inserts and deletes included.
  // The builder decides which of them it uses.
  plan_rows(request, columns, plan);
  plan.range = request.range;

  if (request.action == Action::Insert) {
    plan_insert(request, *table, columns, plan);
  } else if (request.action == Action::Update) {
    // Every top-level key of the update object must be a table column. The columns follow the JSON
    // object's iteration order.
    for (const auto& [key, value] : request.payload.items())
      plan.write_columns.push_back(columns.get_written(key));
    plan.body = request.body;
    // An empty object still needs one column to name in the SQL, so the table's first column is
    // taken and empty_update marks the statement as a no-op.
    if (plan.write_columns.empty() && !table->columns.empty()) {
      plan.empty_update = true;
      plan.write_columns.push_back(table->columns.front());
    }
  }
  return plan;
}

}  // namespace korvani::cloud::rest
