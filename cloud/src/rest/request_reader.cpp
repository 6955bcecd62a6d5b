/*
 * Reads an HttpRequest into an ApiRequest in a fixed order. Profile headers come first, then the
 * path and method, which set the target and action, then query parameters, the Prefer and Accept
 * headers, the Range header for reads, and finally the body. For calls by GET or HEAD, the query
 * parameters are collected into a JSON object that becomes the body. Each step throws ApiException
 * at the first problem, and later steps rely on earlier ones: read_body uses the action set by
 * read_target, and the final limit check uses the range parsed from the query.
 */
#include "rest/request_reader.hpp"

#include <algorithm>
#include <cstring>

#include "common/json_depth.hpp"
#include "rest/api_error.hpp"
#include "rest/limits.hpp"
#include "rest/parse_filter.hpp"
#include "rest/parse_headers.hpp"
#include "rest/parse_logic.hpp"
#include "rest/parse_order.hpp"
#include "rest/parse_query_string.hpp"
#include "rest/parse_range.hpp"
#include "rest/parse_select.hpp"
#include "rest/parse_text.hpp"

namespace korvani::cloud::rest {
namespace {

const std::string* header(const HttpRequest& http, const char* name) {
  const auto it = http.headers.find(name);
  // Returns a pointer into the request's header map, or nullptr when the header is absent.
  return it == http.headers.end() ? nullptr : &it->second;
}

void check_profile(const HttpRequest& http) {
  for (const char* name : {"accept-profile", "content-profile"}) {
    // Either profile header naming a schema other than public is refused.
    if (const std::string* schema = header(http, name); schema && *schema != "public") {
      throw ApiException(errors::unknown_schema(*schema));
    }
  }
}

// "products" → table; "rpc/record_credit_debt" → function. Names are single identifiers.
void read_target(const HttpRequest& http, ApiRequest& request) {
  // The path is percent-decoded before slashes are trimmed from both ends, so '/products/' becomes
  // 'products'.
  std::string path = percent_decode(http.path);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  bool call = false;
  // rfind at position 0 tests for the 'rpc/' prefix, so 'rpc/f' becomes call target 'f'.
  if (path.rfind("rpc/", 0) == 0) {
    call = true;
    path.erase(0, 4);
  }
  // Anything other than one plain identifier, a nested path included, is reported as not found.
  if (!is_plain_identifier(path)) {
    throw ApiException(call ? errors::function_not_found(path, "") : errors::table_not_found(path));
  }
  request.target = std::move(path);

  const std::string& method = http.method;
  // Calls accept POST, GET and HEAD. HEAD only sets head, and the action stays Call.
  if (call) {
    if (method == "POST") {
      request.action = Action::Call;
    } else if (method == "GET" || method == "HEAD") {
      request.action = Action::Call;
      request.head = method == "HEAD";
    } else {
      throw ApiException(errors::unsupported_method(method));
    }
  } else if (method == "GET" || method == "HEAD") {
    request.action = Action::Read;
    request.head = method == "HEAD";
  } else if (method == "POST") {
    request.action = Action::Insert;
  } else if (method == "PATCH") {
    request.action = Action::Update;
  } else if (method == "DELETE") {
    request.action = Action::Delete;
  } else {
    throw ApiException(errors::unsupported_method(method));
  }
}

bool is_mutation(Action action) {
  return action == Action::Insert || action == Action::Update || action == Action::Delete;
}

void read_parameter(ApiRequest& request, const std::string& key, const std::string& value,
                    std::size_t& condition_count, bool call_by_get, nlohmann::json& get_arguments) {
  // Reserved keys are matched before anything else, so a column with one of these names cannot be
  // filtered as a plain key. Assignment means a repeated reserved key keeps its last value.
  if (key == "select") {
    request.select = parse_select(value);
  } else if (key == "order") {
    request.order = parse_order(value);
  } else if (key == "limit") {
    request.range.limit = parse_row_count("limit", value);
  } else if (key == "offset") {
    request.range.offset = parse_row_count("offset", value);
  } else if (key == "columns") {
    request.columns = parse_column_list(key, value);
  } else if (key == "on_conflict") {
    request.on_conflict = parse_column_list(key, value);
  } else if (is_logic_key(key)) {
    request.conditions.push_back(parse_logic(key, value, condition_count));
  } else if (call_by_get) {
    get_arguments[key] = value;
  } else {
    if (!is_plain_identifier(key)) {
      // "branches.order=..." and the like address embedded resources.
      if (key.find('.') != std::string::npos) throw ApiException(errors::embedding_unsupported(key));
      throw ApiException(errors::parse_failure("filter", key + "=" + value, "invalid column name"));
    }
    // The counter is shared with parse_logic, so plain filters and those inside logic groups count
    // toward the same kMaxConditions.
    if (++condition_count > limits::kMaxConditions) {
      throw ApiException(errors::too_complex("A request may carry at most " +
                                             std::to_string(limits::kMaxConditions) + " filters"));
    }
    Condition leaf;
    leaf.filter = parse_filter(key, value);
    request.conditions.push_back(std::move(leaf));
  }
}

void read_body(const HttpRequest& http, ApiRequest& request) {
  // Size is checked before the body is scanned or parsed.
  if (http.body.size() > limits::kMaxBodyBytes)
    throw ApiException(errors::body_too_large(limits::kMaxBodyBytes));
  if (std::memchr(http.body.data(), '\0', http.body.size()) != nullptr) {
    throw ApiException(errors::invalid_body("The body contains a NUL byte"));
  }
  // A whitespace-only body counts as empty. A call then gets an empty object, so a function can be
  // called without a body.
  const bool blank = http.body.find_first_not_of(" \t\r\n") == std::string::npos;
  if (blank) {
    if (request.action == Action::Call) {
      request.payload = nlohmann::json::object();
      request.body = "{}";
      return;
    }
    throw ApiException(errors::invalid_body("The request body is empty"));
  }
  // Copying and printing a parsed document recurse, so depth is refused before parsing.
  if (!common::json_depth_within(http.body)) {
    throw ApiException(errors::invalid_body("The body is nested more than " +
                                            std::to_string(common::kMaxJsonDepth) + " levels deep"));
  }
  try {
    request.payload = nlohmann::json::parse(http.body);
  } catch (const nlohmann::json::exception& e) {  // syntax, or a number beyond double range
    throw ApiException(errors::invalid_body(e.what()));
  }
  request.body = http.body;
  const nlohmann::json& payload = request.payload;
  const bool object = payload.is_object();
  // An empty array passes as an array of objects.
  const bool object_array = payload.is_array() && std::all_of(payload.begin(), payload.end(),
                                                              [](const auto& v) { return v.is_object(); });
  if (request.action == Action::Insert && !object && !object_array) {
    throw ApiException(errors::invalid_body("Expected a JSON object or an array of objects"));
  }
  // Updates and calls need exactly one object.
  if ((request.action == Action::Update || request.action == Action::Call) && !object) {
    throw ApiException(errors::invalid_body("Expected a JSON object"));
  }
}

}  // namespace

ApiRequest read_request(const HttpRequest& http) {
  ApiRequest request;
  check_profile(http);
  read_target(http, request);

  // GET and HEAD calls take their arguments from the query string instead of a body.
  const bool call_by_get = request.action == Action::Call && (http.method == "GET" || http.method == "HEAD");
  request.call_by_get = call_by_get;
  nlohmann::json get_arguments = nlohmann::json::object();
  std::size_t condition_count = 0;
  for (const auto& [key, value] : parse_query_string(http.query)) {
    read_parameter(request, key, value, condition_count, call_by_get, get_arguments);
  }

  // Without a Prefer header, the default preferences remain.
  if (const std::string* prefer = header(http, "prefer")) request.preferences = parse_prefer(*prefer);
  if (const std::string* accept = header(http, "accept")) {
    const MediaChoice media = parse_accept(*accept);
    request.single_object = media.single_object;
    request.strip_nulls = media.strip_nulls;
  }

  // The Range header affects only reads, and only when Range-Unit is absent or 'items'. It narrows
  // the range from limit and offset through intersect, and a header that parse_range_header
  // rejects is ignored.
  if (request.action == Action::Read) {
    const std::string* unit = header(http, "range-unit");
    const std::string* range = header(http, "range");
    if (range && (!unit || *unit == "items")) {
      if (const auto header_range = parse_range_header(*range)) {
        request.range = intersect(request.range, *header_range);
      }
    }
  }

  if (call_by_get) {
    request.payload = std::move(get_arguments);
    // The argument object is serialised so that the call can bind it like a POST body, with every
    // value a JSON string.
    request.body = request.payload.dump();
  } else if (request.action == Action::Insert || request.action == Action::Update ||
             request.action == Action::Call) {
    read_body(http, request);
  }
  // This runs after the body is read, so body errors are reported first. The Range header is
  // applied only to reads, so only a limit query parameter triggers this error.
  if (is_mutation(request.action) && request.range.limit) {
    throw ApiException(errors::invalid_request("limit is not supported on inserts, updates and deletes"));
  }
  return request;
}

}  // namespace korvani::cloud::rest
