#pragma once

#include "rest/api_request.hpp"
#include "rest/rest_api.hpp"

namespace korvani::cloud::rest {

// Parses method, path, query string, headers and body into an ApiRequest. Throws ApiException.
// Names are not checked here; the planner checks them against the catalog.
ApiRequest read_request(const HttpRequest& http);

}  // namespace korvani::cloud::rest
