#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Phoenix channel messages as the realtime client of supabase-js sends and reads them.
namespace korvani::cloud::realtime {

// Wire forms of a message: "1.0.0" sends JSON objects, "2.0.0" JSON arrays
// [join_ref, ref, topic, event, payload].
enum class Serializer { v1, v2 };

// The serializer named by the `vsn` query parameter; a missing one means 1.0.0, as in Phoenix.
std::optional<Serializer> serializer_for_vsn(std::string_view vsn);

struct Message {
  std::optional<std::string> join_ref;
  std::optional<std::string> ref;
  std::string topic;
  std::string event;
  nlohmann::json payload = nlohmann::json::object();
};

struct ParsedMessage {
  std::optional<Message> message;
  std::string error;  // why the text is not a message, when `message` is empty
};

ParsedMessage parse_message(std::string_view text, Serializer serializer);
std::string serialize(const Message& message, Serializer serializer);

// The answer to a push: phx_reply with {status, response} under the push's refs.
Message reply(const Message& to, std::string_view status, nlohmann::json response = nlohmann::json::object());

}  // namespace korvani::cloud::realtime
