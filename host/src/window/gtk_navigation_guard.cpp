#include "window/gtk_navigation_guard.hpp"

#include <string>

#include "common/log.hpp"

namespace korvani::window {
namespace {

std::string address_of(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr && *uri != '\0' ? uri : "an empty address";
}

// Not handed to the system's browser either: scripts the host evaluates count as user
// gestures in WebKit, so "the user asked for it" cannot be told apart here.
void refuse_new_window(WebKitNavigationAction* action) {
  common::log::info("[window] refused to open a new window for " + std::string(address_of(action)));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses keep WebKit's own handling
  }
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    refuse_new_window(action);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && static_cast<const OriginPolicy*>(data)->may_load(uri)) return FALSE;
  common::log::info("[window] refused to load " + std::string(address_of(action)) + " into the window");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Scripts calling window.open() come here without a policy decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  refuse_new_window(action);
  return nullptr;
}

}  // namespace

void guard_navigation(WebKitWebView* view, OriginPolicy policy) {
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), new OriginPolicy(std::move(policy)),
      [](gpointer data, GClosure*) { delete static_cast<OriginPolicy*>(data); }, GConnectFlags{});
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace korvani::window
