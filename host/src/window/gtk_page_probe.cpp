#include "window/gtk_page_probe.hpp"

#include <fstream>
#include <string>

#include "bridge/json.hpp"
#include "common/log.hpp"

namespace korvani::window {
namespace {

constexpr guint kIntervalMs = 200;
// A signed-in journey in a real window takes seconds alone, but a loaded two-core test run (other
// tests starting databases beside it) has been seen to need over a minute.
constexpr gint64 kTimeoutSeconds = 150;
constexpr gint64 kTimeoutUs = kTimeoutSeconds * G_USEC_PER_SEC;
constexpr const char* kReadProbe = "JSON.stringify(window.__korvaniProbe ?? null)";

bool reports_done(const std::string& text) {
  const json probe = json::parse(text, nullptr, /*allow_exceptions=*/false);
  return probe.is_object() && probe.value("done", json()) == true;
}

// Written beside the target and renamed, so a reader never sees half a file.
bool write_atomically(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path partial = file;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text << '\n';
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, file, error);
  return !error;
}

}  // namespace

PageProbe::PageProbe(std::filesystem::path file, std::function<void(int)> finish)
    : file_(std::move(file)), finish_(std::move(finish)), cancellable_(g_cancellable_new()) {}

PageProbe::~PageProbe() {
  if (timer_ != 0) g_source_remove(timer_);
  // A read still in flight sees the cancellation and no longer touches this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
}

void PageProbe::watch(WebKitWebView* view) {
  view_ = static_cast<WebKitWebView*>(g_object_ref(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void PageProbe::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& probe = *static_cast<PageProbe*>(self);
  if (event != WEBKIT_LOAD_FINISHED || probe.timer_ != 0 || probe.finished_) return;
  probe.deadline_ = g_get_monotonic_time() + kTimeoutUs;
  probe.timer_ = g_timeout_add(kIntervalMs, on_tick, self);
}

gboolean PageProbe::on_tick(gpointer self) {
  auto& probe = *static_cast<PageProbe*>(self);
  if (g_get_monotonic_time() > probe.deadline_) {
    probe.timer_ = 0;
    probe.give_up();
    return G_SOURCE_REMOVE;
  }
  if (!probe.reading_) probe.read_probe();
  return G_SOURCE_CONTINUE;
}

void PageProbe::read_probe() {
  reading_ = true;
  webkit_web_view_evaluate_javascript(view_, kReadProbe, -1, nullptr, nullptr, cancellable_, on_read, this);
}

void PageProbe::on_read(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the probe is gone
  }
  auto& probe = *static_cast<PageProbe*>(self);
  probe.reading_ = false;
  if (error != nullptr) {
    // Expected while a page is being replaced; the next tick reads again.
    common::log::debug(std::string("[window] probe: ") + error->message);
    g_error_free(error);
    return;
  }
  gchar* text = jsc_value_to_string(value);
  g_object_unref(value);
  probe.last_seen_ = text;
  g_free(text);
  if (!probe.finished_ && reports_done(probe.last_seen_)) probe.conclude(probe.last_seen_);
}

void PageProbe::conclude(const std::string& text) {
  finished_ = true;
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  if (!write_atomically(file_, text)) {
    common::log::error("[window] probe: cannot write " + std::string(file_));
    finish_(1);
    return;
  }
  finish_(0);
}

void PageProbe::give_up() {
  finished_ = true;
  common::log::error("[window] probe: the page did not report done within " +
                     std::to_string(kTimeoutSeconds) + " s; last value: " + std::string(last_seen_));
  finish_(1);
}

}  // namespace korvani::window
