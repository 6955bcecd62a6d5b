#pragma once

#include <string_view>

#include "server/http_types.hpp"

namespace korvani::cloud::server {

enum class ApiKeyCheck { accepted, missing, invalid };

// The publishable key may come as the `apikey` header, the `apikey` query parameter (browsers
// cannot set headers on WebSocket requests) or, when neither is present, as the bearer token.
ApiKeyCheck check_api_key(const Request& request, std::string_view publishable_key);

// The answer to a request without a valid key.
Response api_key_refusal(ApiKeyCheck check);

// The bearer token of an Authorization header, or an empty view.
std::string_view bearer_token(const Request& request);

// Equality whose time depends only on the lengths.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace korvani::cloud::server
