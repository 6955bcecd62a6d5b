/*
 * Serves the app's asset table to WebKitGTK under the app scheme. Each request's path goes to
 * assets::serve, answers other than 200 are logged, and the body becomes a memory input stream
 * without copying its bytes. Registration marks the scheme secure and CORS-enabled and passes the
 * table to WebKit as callback data, which WebKit does not free.
 */
#include "window/gtk_asset_scheme.hpp"

#include <string>

#include "common/log.hpp"
#include "window/gtk_object.hpp"
#include "window/origin_policy.hpp"

namespace korvani::window {
namespace {

// The body's bytes stay in the std::string that serve() produced; GBytes frees it.
GObjectPtr<GInputStream> stream_of(std::string body) {
  // The string goes on the heap so its buffer outlives this function; the free function deletes it
  // once GBytes is released.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream keeps its own reference to the bytes, so dropping this one leaves the stream as the
  // buffer's only owner.
  g_bytes_unref(bytes);
  return stream;
}

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const assets::AssetTable*>(data);
  // A request without a path is served as "/".
  const char* path = webkit_uri_scheme_request_get_path(request);
  assets::Response answer = assets::serve(assets, path != nullptr ? path : "/");
  if (answer.status != 200) {
    common::log::warn(std::string("[window] ") + webkit_uri_scheme_request_get_uri(request) + ": " +
                      std::to_string(answer.status) + ' ' + std::string(answer.body));
  }
  // The size is read before the body moves into the stream.
  const auto size = static_cast<gint64>(answer.body.size());
  auto stream = stream_of(std::move(answer.body));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const assets::AssetTable& assets) {
  const std::string scheme(kAppScheme);
  // The cast only fits the gpointer slot; serve_request only reads the table. No destroy function
  // is given, so the caller keeps ownership.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request,
                                         const_cast<assets::AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace korvani::window
