#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace korvani::window {

// Test hook (KORVANI_WINDOW_PROBE): once the first page has loaded, reads
// `window.__korvaniProbe` every 200 ms. The first value with `done: true` is written as JSON to
// the probe file and `finish(0)` is called; after 60 s without one, `finish(1)`.
class PageProbe {
 public:
  PageProbe(std::filesystem::path file, std::function<void(int exit_code)> finish);
  ~PageProbe();
  PageProbe(const PageProbe&) = delete;
  PageProbe& operator=(const PageProbe&) = delete;

  void watch(WebKitWebView* view);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_tick(gpointer self);
  static void on_read(GObject* view, GAsyncResult* result, gpointer self);

  void read_probe();
  void conclude(const std::string& text);
  void give_up();

  std::filesystem::path file_;
  std::function<void(int)> finish_;
  WebKitWebView* view_ = nullptr;
  GCancellable* cancellable_;
  guint timer_ = 0;
  gint64 deadline_ = 0;
  bool reading_ = false;
  bool finished_ = false;
  std::string last_seen_;
};

}  // namespace korvani::window
