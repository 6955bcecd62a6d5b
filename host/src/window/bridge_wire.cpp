/*
 * Produces the script text the host runs in the page and routes channel traffic between host and
 * page. answer_script and deliver_script call into the page's bridge object with JSON literals;
 * leading_request_id reads a call id from raw request text. ChannelRoutes swaps page channel ids
 * for host-wide ids tagged with the page generation, so later payloads reach only the page that
 * opened the channel.
 */
#include "window/bridge_wire.hpp"

#include <charconv>

#include "bridge/channel.hpp"

namespace korvani::window {
namespace {

constexpr std::string_view kBridge = "window.__KORVANI_BRIDGE__";

// Accepts non-negative integers whether the JSON library stored them as signed or unsigned; -1 and
// 1.5 are not channel ids.
bool is_page_channel_id(const json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

}  // namespace

std::string script_literal(const json& value) {
  // Compact output with non-ASCII characters kept as they are; the replace handler puts U+FFFD
  // where the text is not valid UTF-8.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

std::string answer_script(std::uint64_t id, const bridge::Outcome& outcome) {
  json value = outcome.value;
  if (!outcome.ok) {
    value = {{"message", outcome.error}, {"code", outcome.code}};
    // Details are added only under names not already taken, so a detail called "message" or "code"
    // cannot overwrite those.
    for (const auto& [name, detail] : outcome.details.items()) {
      if (!value.contains(name)) value[name] = detail;
    }
  }
  return std::string(kBridge) + ".__answer(" + std::to_string(id) + "," + (outcome.ok ? "true" : "false") +
         "," + script_literal(value) + ")";
}

std::string deliver_script(std::uint64_t channel_id, const json& payload) {
  return std::string(kBridge) + ".__deliver(" + std::to_string(channel_id) + "," + script_literal(payload) +
         ")";
}

std::optional<std::uint64_t> leading_request_id(std::string_view text) {
  constexpr std::string_view kPrefix = R"({"id":)";
  // Only the exact compact prefix matches; {"id" : 3} or { "id":3} yields nothing.
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  // The digits must be followed by ',' or '}': {"id":12,... gives 12, while {"id":12x or text
  // ending after 12 gives nothing.
  if (end == text.data() + text.size() || (*end != ',' && *end != '}')) return std::nullopt;
  return id;
}

void ChannelRoutes::bind(json& args, std::uint64_t generation) {
  if (args.is_array()) {
    for (json& item : args) bind(item, generation);
    return;
  }
  if (!args.is_object()) return;
  auto marker = args.find(bridge::kChannelKey);
  // Only an object whose sole key is the marker counts; an object with the marker and other keys
  // is searched further instead.
  if (marker != args.end() && args.size() == 1 && is_page_channel_id(*marker)) {
    // Each binding takes a new host id from this object's counter, so ids are not shared between
    // page loads.
    const std::uint64_t host_id = next_host_id_++;
    routes_[host_id] = Route{generation, marker->get<std::uint64_t>()};
    *marker = host_id;
    return;
  }
  for (auto& item : args.items()) bind(item.value(), generation);
}

std::optional<std::uint64_t> ChannelRoutes::route(std::uint64_t host_id, std::uint64_t current_generation,
                                                  bool is_end) {
  auto found = routes_.find(host_id);
  if (found == routes_.end()) return std::nullopt;
  const Route route = found->second;
  // The end marker or a stale generation removes the route; a stale one also yields nothing.
  if (is_end || route.generation != current_generation) routes_.erase(found);
  if (route.generation != current_generation) return std::nullopt;
  return route.page_id;
}

void ChannelRoutes::drop_before(std::uint64_t generation) {
  std::erase_if(routes_, [generation](const auto& entry) { return entry.second.generation < generation; });
}

}  // namespace korvani::window
