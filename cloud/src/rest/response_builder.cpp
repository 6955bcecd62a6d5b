/*
 * Turns a planned request and the result of its statement into an HTTP response. build_response
 * picks a builder by the plan's action, and each builder chooses the status. rows_response adds
 * Content-Type, Content-Range and the body for every path that returns rows. Preference-Applied is
 * added last, from the plan alone. Failures that only show once the rows are known are thrown as
 * ApiException, so no response is returned for them.
 */
#include "rest/response_builder.hpp"

namespace korvani::cloud::rest {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
// Sent instead of kJson when the plan asks for a single object rather than an array.
constexpr const char* kObject = "application/vnd.pgrst.object+json; charset=utf-8";

// "0-9/57", "*/0", "5-9/*": the rows sent and the total when it was counted.
std::string content_range(std::int64_t offset, std::int64_t rows, std::optional<std::int64_t> total) {
  const std::string total_text = total ? std::to_string(*total) : "*";
  if (rows <= 0 || total == std::optional<std::int64_t>(0)) return "*/" + total_text;
  return std::to_string(offset) + "-" + std::to_string(offset + rows - 1) + "/" + total_text;
}

std::string preference_applied(const Plan& plan) {
  std::string applied;
  // Joins items with ", " and no leading separator; items appear in the fixed order of the checks
  // below.
  auto add = [&](const char* item) { applied += (applied.empty() ? "" : ", ") + std::string(item); };
  // The return preference is reported only for writes, in either of its two forms.
  if (plan.action == Action::Insert || plan.action == Action::Update || plan.action == Action::Delete) {
    add(plan.return_rows ? "return=representation" : "return=minimal");
  }
  if (plan.count_exact) add("count=exact");
  if (plan.resolution == Resolution::MergeDuplicates) add("resolution=merge-duplicates");
  if (plan.resolution == Resolution::IgnoreDuplicates) add("resolution=ignore-duplicates");
  if (plan.missing_default) add("missing=default");
  return applied;
}

HttpResponse rows_response(const Plan& plan, const QueryOutcome& outcome, int status) {
  // Checked before any header is built, so a plan for one object that matched 0 or 3 rows throws
  // instead of answering.
  if (plan.single_object && outcome.rows != 1)
    throw ApiException(errors::single_object_expected(outcome.rows));
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", plan.single_object ? kObject : kJson);
  response.headers.emplace_back("Content-Range",
                                content_range(plan.range.offset, outcome.rows, outcome.total));
  // A HEAD request keeps its status and headers but gets no body.
  if (!plan.head) response.body = outcome.body;
  return response;
}

HttpResponse read_response(const Plan& plan, const QueryOutcome& outcome) {
  int status = 200;
  if (outcome.total) {
    // Only a counted total allows these checks. Example: total 57 with offset 60 throws; offset 57
    // passes with no rows, and since 0 < 57 it answers 206.
    if (plan.range.offset > *outcome.total) {
      throw ApiException(errors::range_not_satisfiable("An offset of " + std::to_string(plan.range.offset) +
                                                       " was requested, but there are only " +
                                                       std::to_string(*outcome.total) + " rows."));
    }
    // Partial content when fewer rows came back than were counted.
    if (outcome.rows < *outcome.total) status = 206;
  }
  return rows_response(plan, outcome, status);
}

HttpResponse write_response(const Plan& plan, const QueryOutcome& outcome) {
  const int changed_status = plan.action == Action::Insert ? 201 : 200;
  // With rows returned, writes share the read's headers and its one-object check, with 201 for
  // inserts.
  if (plan.return_rows) return rows_response(plan, outcome, changed_status);
  // Repeated here because rows_response, which also checks this, is not reached on this path.
  if (plan.single_object && outcome.rows != 1)
    throw ApiException(errors::single_object_expected(outcome.rows));
  HttpResponse response;
  response.status = plan.action == Action::Insert ? 201 : 204;
  if (plan.count_exact) response.headers.emplace_back("Content-Range", "*/" + std::to_string(outcome.rows));
  return response;
}

HttpResponse call_response(const Plan& plan, const QueryOutcome& outcome) {
  // A void function gives 204 with no headers and no body.
  if (plan.shape == ResultShape::Void) return HttpResponse{204, {}, ""};
  // Only a set of rows is paged like a table read. A scalar or a single row is sent as plain JSON
  // without Content-Range or the one-object check.
  if (plan.shape == ResultShape::Row && plan.returns_set) {
    return rows_response(plan, outcome, 200);
  }
  HttpResponse response;
  response.status = 200;
  response.headers.emplace_back("Content-Type", kJson);
  if (!plan.head) response.body = outcome.body;
  return response;
}

}  // namespace

HttpResponse build_response(const Plan& plan, const QueryOutcome& outcome) {
  HttpResponse response;
  switch (plan.action) {
    case Action::Read:
      response = read_response(plan, outcome);
      break;
    case Action::Insert:
    case Action::Update:
    case Action::Delete:
      response = write_response(plan, outcome);
      break;
    case Action::Call:
      response = call_response(plan, outcome);
      break;
  }
  // Added after the action's builder ran, so the header is never attached when that builder threw.
  if (const std::string applied = preference_applied(plan); !applied.empty()) {
    response.headers.emplace_back("Preference-Applied", applied);
  }
  return response;
}

HttpResponse error_response(const ApiError& error) {
  return HttpResponse{error.status, {{"Content-Type", kJson}}, error.to_json()};
}

}  // namespace korvani::cloud::rest
