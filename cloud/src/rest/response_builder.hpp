#pragma once

#include "rest/api_error.hpp"
#include "rest/plan.hpp"
#include "rest/query_runner.hpp"
#include "rest/rest_api.hpp"

namespace korvani::cloud::rest {

// The HTTP answer for a statement that ran: status, Content-Range, body. Throws ApiException when the
// rows do not fit what was asked (one object expected, range beyond the rows); the caller then rolls
// the transaction back.
HttpResponse build_response(const Plan& plan, const QueryOutcome& outcome);

HttpResponse error_response(const ApiError& error);

}  // namespace korvani::cloud::rest
