#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One row change as the database trigger announces it, and the `postgres_changes` data the
// client receives for it.
namespace korvani::cloud::realtime {

enum class ChangeType { insert, update, remove };

std::string_view change_type_name(ChangeType type);  // "INSERT", "UPDATE", "DELETE"

struct Column {
  std::string name;
  std::string type;  // the PostgreSQL type name (int4, text, bool, _text ...), as the client converts by it
};

struct Change {
  std::string schema;
  std::string table;
  ChangeType type = ChangeType::insert;
  std::string commit_timestamp;
  nlohmann::json key = nlohmann::json::object();  // primary key column → value
  // The new row (the old one for a delete). A trimmed notification carries the key only (the row
  // is read back) or, for a delete, the old row without its long values.
  nlohmann::json record = nlohmann::json::object();
  bool trimmed = false;
};

struct ParsedChange {
  std::optional<Change> change;
  std::string error;
};

ParsedChange parse_notification(std::string_view text);

// The text a value compares as in filters and key look-ups; nothing for null, objects and arrays.
std::optional<std::string> value_text(const nlohmann::json& value);

// `data` of a postgres_changes message. Updates carry the key as the old record; deletes the
// whole old row (the subscriber was allowed to read it).
nlohmann::json change_data(const Change& change, const std::vector<Column>& columns);

}  // namespace korvani::cloud::realtime
