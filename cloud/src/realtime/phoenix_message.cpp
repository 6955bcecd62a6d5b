/*
 * Parses and writes Phoenix channel messages in two wire forms, a JSON object (v1) and a five-item
 * array (v2). Both forms pass through from_fields, which checks each field's type and returns a
 * reason rather than throwing, so a bad frame can be answered instead of ending the connection.
 * serialize writes the same fields back in the chosen form, and reply builds the phx_reply answer
 * that reuses a push's refs and topic.
 */
#include "realtime/phoenix_message.hpp"

#include "common/json_depth.hpp"

namespace korvani::cloud::realtime {
namespace {

// Phoenix clients send refs as strings; numbers are accepted too, null means none.
bool read_ref(const nlohmann::json& value, std::optional<std::string>& out) {
  // Null clears the ref, so a field missing from an object message, read as null, means no ref.
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (value.is_string()) {
    out = value.get<std::string>();
    return true;
  }
  // Integers are kept as their decimal text, so 7 becomes "7"; floats and other types are refused.
  if (value.is_number_integer()) {
    out = value.dump();
    return true;
  }
  return false;
}

nlohmann::json ref_json(const std::optional<std::string>& ref) {
  // An absent ref is written as JSON null in both wire forms.
  return ref ? nlohmann::json(*ref) : nlohmann::json(nullptr);
}

ParsedMessage failure(std::string reason) { return ParsedMessage{std::nullopt, std::move(reason)}; }

ParsedMessage from_fields(const nlohmann::json& join_ref, const nlohmann::json& ref,
                          const nlohmann::json& topic, const nlohmann::json& event,
                          const nlohmann::json& payload) {
  Message message;
  if (!read_ref(join_ref, message.join_ref)) return failure("join_ref must be a string or null");
  if (!read_ref(ref, message.ref)) return failure("ref must be a string or null");
  if (!topic.is_string()) return failure("topic must be a string");
  if (!event.is_string()) return failure("event must be a string");
  if (!payload.is_object()) return failure("payload must be an object");
  message.topic = topic.get<std::string>();
  message.event = event.get<std::string>();
  message.payload = payload;
  return ParsedMessage{std::move(message), {}};
}

}  // namespace

std::optional<Serializer> serializer_for_vsn(std::string_view vsn) {
  // Both an empty vsn and 1.0.0 pick the object form; any other version, such as 1.0.1, is
  // refused.
  if (vsn.empty() || vsn == "1.0.0") return Serializer::v1;
  if (vsn == "2.0.0") return Serializer::v2;
  return std::nullopt;
}

ParsedMessage parse_message(std::string_view text, Serializer serializer) {
  // The payload is copied into the message, and copying recurses: refuse depth before parsing.
  if (!common::json_depth_within(text)) return failure("message is nested too deeply");
  // Parsing without exceptions: invalid JSON becomes a discarded value, checked next.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return failure("message is not JSON");
  if (serializer == Serializer::v2) {
    // Positions are fixed: join_ref, ref, topic, event, payload.
    if (!value.is_array() || value.size() != 5) return failure("message must be an array of five items");
    return from_fields(value[0], value[1], value[2], value[3], value[4]);
  }
  if (!value.is_object()) return failure("message must be an object");
  const auto field = [&](const char* name) {
    // A missing member reads as null, so an absent ref means none while an absent topic, event or
    // payload fails its type check.
    return value.contains(name) ? value.at(name) : nlohmann::json();
  };
  return from_fields(field("join_ref"), field("ref"), field("topic"), field("event"), field("payload"));
}

std::string serialize(const Message& message, Serializer serializer) {
  if (serializer == Serializer::v2) {
    // The replace handler writes invalid UTF-8 in strings as replacement characters instead of
    // throwing during dump.
    return nlohmann::json::array({ref_json(message.join_ref), ref_json(message.ref), message.topic,
                                  message.event, message.payload})
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  nlohmann::json object = {{"topic", message.topic},
                           {"event", message.event},
                           {"payload", message.payload},
                           {"ref", ref_json(message.ref)},
                           {"join_ref", ref_json(message.join_ref)}};
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Message reply(const Message& to, std::string_view status, nlohmann::json response) {
  Message out;
  out.join_ref = to.join_ref;
  out.ref = to.ref;
  out.topic = to.topic;
  out.event = "phx_reply";
  // With the default response this gives {"status": status, "response": {}}.
  out.payload = {{"status", std::string(status)}, {"response", std::move(response)}};
  return out;
}

}  // namespace korvani::cloud::realtime
