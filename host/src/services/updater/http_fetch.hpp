#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvani::updater {

struct FetchLimits {
  std::uint64_t max_bytes = 0;
  std::chrono::seconds connect_timeout{30};
  // Gives up when no byte arrives for this long; large downloads have no total limit.
  std::chrono::seconds stall_timeout{60};
  // Zero means no limit on the whole transfer.
  std::chrono::milliseconds total_timeout{0};
};

// Told about the body of the final response as it arrives.
class FetchListener {
 public:
  virtual ~FetchListener() = default;
  // Once, before any bytes; the announced size, or nothing when it is not announced.
  virtual void started(std::optional<std::uint64_t> content_length) = 0;
  virtual void received(std::size_t bytes) = 0;
};

// Fetches `url` with GET, following redirects (each hop must pass refuse_url) and
// failing on HTTP error statuses. Throws UpdateError "could not <what>: <cause>".
std::vector<unsigned char> fetch(const std::string& url, const std::string& what, const FetchLimits& limits,
                                 FetchListener* listener = nullptr);

}  // namespace korvani::updater
