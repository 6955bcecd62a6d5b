/*
 * Turns the JSON payload of a row-change notification into a Change, and builds the
 * postgres_changes data a client receives for it. parse_notification checks each required field
 * and returns a reason instead of throwing, so a malformed payload costs only a log line.
 * change_data later places the record and the key under record and old_record according to the
 * change type. value_text gives the string form that filters and key look-ups compare values by.
 */
#include "realtime/change.hpp"

namespace korvani::cloud::realtime {
namespace {

// Only the three upper-case names match; any other spelling yields nothing, and parse_notification
// reports it as an unknown change type.
std::optional<ChangeType> type_from_name(std::string_view name) {
  if (name == "INSERT") return ChangeType::insert;
  if (name == "UPDATE") return ChangeType::update;
  if (name == "DELETE") return ChangeType::remove;
  return std::nullopt;
}

ParsedChange failure(std::string reason) { return ParsedChange{std::nullopt, std::move(reason)}; }

}  // namespace

std::string_view change_type_name(ChangeType type) {
  switch (type) {
    case ChangeType::insert:
      return "INSERT";
    case ChangeType::update:
      return "UPDATE";
    case ChangeType::remove:
      return "DELETE";
  }
  // Not reached for the three enumerators; it keeps the function from ending without a return
  // value.
  return "INSERT";
}

ParsedChange parse_notification(std::string_view text) {
  // Parsing with exceptions off turns bad JSON into a discarded value, checked on the next line,
  // so a malformed payload does not throw out of the feed.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return failure("notification is not a JSON object");
  const auto text_field = [&](const char* name) -> std::optional<std::string> {
    const auto found = value.find(name);
    if (found == value.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  Change change;
  const auto schema = text_field("schema");
  const auto table = text_field("table");
  const auto type_name = text_field("type");
  // Each of the three must be a string; for example {"type": 1} fails here, not as an unknown
  // type.
  if (!schema || !table || !type_name) return failure("notification lacks schema, table or type");
  const auto type = type_from_name(*type_name);
  if (!type) return failure("unknown change type " + *type_name);
  // An empty key object is refused too, since the key is what a trimmed row is read back by and
  // what an update reports as old_record.
  const auto key = value.find("key");
  if (key == value.end() || !key->is_object() || key->empty())
    return failure("notification lacks the row key");
  change.schema = *schema;
  change.table = *table;
  change.type = *type;
  // A missing or non-string timestamp becomes an empty string rather than a failure.
  change.commit_timestamp = text_field("commit_timestamp").value_or("");
  change.key = *key;
  // An absent trimmed field means a full notification.
  change.trimmed = value.value("trimmed", false);
  const auto record = value.find("record");
  // A trimmed notification may come without a row; for inserts and updates the feed reads it back
  // by key.
  if (record != value.end() && record->is_object()) {
    change.record = *record;
  } else if (!change.trimmed) {
    return failure("notification lacks the row");
  }
  return ParsedChange{std::move(change), {}};
}

// Numbers go through dump, so 5 compares as "5" and 1.5 as "1.5"; null, objects and arrays yield
// nothing, which makes key look-ups give up.
std::optional<std::string> value_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

nlohmann::json change_data(const Change& change, const std::vector<Column>& columns) {
  nlohmann::json column_list = nlohmann::json::array();
  for (const auto& column : columns) column_list.push_back({{"name", column.name}, {"type", column.type}});
  nlohmann::json data = {{"schema", change.schema},
                         {"table", change.table},
                         {"commit_timestamp", change.commit_timestamp},
                         {"type", std::string(change_type_name(change.type))},
                         {"columns", std::move(column_list)},
                         {"errors", nullptr}};
  switch (change.type) {
    case ChangeType::insert:
      data["record"] = change.record;
      break;
    case ChangeType::update:
      data["record"] = change.record;
      // An update's old_record carries only the key columns, not the previous row.
      data["old_record"] = change.key;
      break;
    case ChangeType::remove:
      // For a delete the row is the old one, so it goes to old_record and no record field is set.
      data["old_record"] = change.record;
      break;
  }
  return data;
}

}  // namespace korvani::cloud::realtime
