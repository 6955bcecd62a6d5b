#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "bridge/dispatcher.hpp"
#include "window/gtk_object.hpp"
#include "window/origin_policy.hpp"

namespace korvani::window {

// Connects the page's bridge object to the dispatcher. Requests arrive through the
// "korvaniBridge" script message handler, run on the dispatcher's workers, and their answers
// and channel payloads are evaluated in the page on the GTK thread. Answers for a page that
// has since been left, or a view that is gone, are dropped.
class PageBridge {
 public:
  PageBridge(bridge::Dispatcher& dispatcher, OriginPolicy policy);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Adds the page scripts (bridge, link opening) and the message handler to `content`, the
  // content manager of `view`.
  void attach(WebKitUserContentManager* content, WebKitWebView* view);

 private:
  struct Page;
  class Events;

  static void on_script_message(WebKitUserContentManager* content, WebKitJavascriptResult* message,
                                gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_view_destroyed(GtkWidget* view, gpointer self);

  void receive(std::string_view text);
  void run(std::string cmd, json args, std::uint64_t id);

  bridge::Dispatcher& dispatcher_;
  OriginPolicy policy_;
  std::shared_ptr<Page> page_;
  std::shared_ptr<Events> events_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
};

}  // namespace korvani::window
