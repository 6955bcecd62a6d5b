#pragma once

#include <string_view>

namespace korvani::cloud::rest {

// HTTP status for a PostgreSQL error code, as PostgREST answers it. `anonymous` tells whether the
// request ran without a signed-in user: a permission failure is then 401 instead of 403.
int http_status_for_sqlstate(std::string_view sqlstate, bool anonymous);

}  // namespace korvani::cloud::rest
