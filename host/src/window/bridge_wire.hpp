#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"
#include "bridge/json.hpp"

// What travels between the host and the page's bridge object (bridge.js), independent of the
// web-view engine that carries it.
namespace korvani::window {

// JSON for splicing into a script. Text that is not valid UTF-8 (it can come from a database
// column) becomes U+FFFD instead of failing the answer.
std::string script_literal(const json& value);

// The statement that settles the page's call `id` with a command's outcome: its result, or
// {"message", "code", ...details} for a failure.
std::string answer_script(std::uint64_t id, const bridge::Outcome& outcome);

// The statement that hands one channel payload ({"index", "message"} or {"index", "end"}) to
// the page's channel `channel_id`.
std::string deliver_script(std::uint64_t channel_id, const json& payload);

// The call id at the start of a request text ({"id":12,...}), read without parsing the rest,
// so that a request the host refuses to parse still gets its rejection.
std::optional<std::uint64_t> leading_request_id(std::string_view text);

// Pairs the channels of the current page with host-wide channel ids. Page channel ids start
// again at 1 on every page load, so an update still streaming into a page that was since
// reloaded must not reach the new page's channel of the same number. Used on one thread.
class ChannelRoutes {
 public:
  // Rewrites every channel argument ({"__korvaniChannel": n}) in `args`, at any depth, to a
  // fresh host id bound to the page `generation`.
  void bind(json& args, std::uint64_t generation);

  // The page channel for a payload of host channel `host_id`, or nothing when the channel is
  // unknown or belonged to an earlier page. The route is dropped after the end marker.
  std::optional<std::uint64_t> route(std::uint64_t host_id, std::uint64_t current_generation, bool is_end);

  // Forgets the channels of earlier pages.
  void drop_before(std::uint64_t generation);

  std::size_t size() const { return routes_.size(); }

 private:
  struct Route {
    std::uint64_t generation;
    std::uint64_t page_id;
  };
  std::uint64_t next_host_id_ = 1;
  std::map<std::uint64_t, Route> routes_;
};

}  // namespace korvani::window
