/*
 * Registers a permission-request handler that owns a heap copy of the origin policy, deleted when
 * the handler is disconnected, and answers every request itself by returning TRUE. A request is
 * allowed only when the view currently shows one of the program's own pages and it asks for the
 * camera alone or for device information. Anything else is logged with its GObject type name and
 * denied.
 */
#include "window/gtk_permission_requests.hpp"

#include <string>

#include "common/log.hpp"

namespace korvani::window {
namespace {

// A request that also asks for the microphone or for screen capture does not count as camera only.
bool is_camera_only(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  return webkit_user_media_permission_is_for_video_device(media) &&
         !webkit_user_media_permission_is_for_audio_device(media) &&
         !webkit_user_media_permission_is_for_display_device(media);
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const auto& policy = *static_cast<const OriginPolicy*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const bool own_page = uri != nullptr && policy.is_own_page(uri);
  if (own_page && (is_camera_only(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))) {
    webkit_permission_request_allow(request);
  } else {
    common::log::info(std::string("[window] denied a ") + G_OBJECT_TYPE_NAME(request) + " of " +
                      (uri != nullptr ? uri : "a page"));
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace

void answer_permission_requests(WebKitWebView* view, OriginPolicy policy) {
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request), new OriginPolicy(std::move(policy)),
      [](gpointer data, GClosure*) { delete static_cast<OriginPolicy*>(data); }, GConnectFlags{});
}

}  // namespace korvani::window
