#include "window/gtk_navigation_guard.hpp"

#include <iostream>

#include "services/opener/url_policy.hpp"

namespace korvani::window {
namespace {

struct Guard {
  OriginPolicy policy;
  std::function<void(const std::string&)> open_outside;
};

std::string address_of(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

void refuse_new_window(const Guard& guard, WebKitNavigationAction* action) {
  const std::string url = address_of(action);
  if (webkit_navigation_action_is_user_gesture(action) && opener::is_allowed_url(url)) {
    guard.open_outside(url);
    return;
  }
  std::cerr << "[window] refused to open a new window for " << (url.empty() ? "an empty address" : url)
            << '\n';
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& guard = *static_cast<const Guard*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses keep WebKit's own handling
  }
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    refuse_new_window(guard, action);
    return TRUE;
  }
  const std::string url = address_of(action);
  if (guard.policy.may_load(url)) return FALSE;
  std::cerr << "[window] refused to load " << url << " into the window\n";
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Scripts calling window.open() come here without a policy decision first.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  refuse_new_window(*static_cast<const Guard*>(data), action);
  return nullptr;
}

}  // namespace

void guard_navigation(WebKitWebView* view, OriginPolicy policy,
                      std::function<void(const std::string& url)> open_outside) {
  auto* guard = new Guard{std::move(policy), std::move(open_outside)};
  auto free_guard = [](gpointer data, GClosure*) { delete static_cast<Guard*>(data); };
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), guard, free_guard,
                        GConnectFlags{});
  // The decide-policy connection owns the guard; both connections end with the view.
  g_signal_connect(view, "create", G_CALLBACK(on_create), guard);
}

}  // namespace korvani::window
