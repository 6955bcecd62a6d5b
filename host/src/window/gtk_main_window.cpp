// The main window on Linux: GTK 3 and WebKitGTK 4.1.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/identity.hpp"
#include "app/paths.hpp"
#include "common/log.hpp"
#include "window/gtk_asset_scheme.hpp"
#include "window/gtk_navigation_guard.hpp"
#include "window/gtk_object.hpp"
#include "window/gtk_page_bridge.hpp"
#include "window/gtk_page_probe.hpp"
#include "window/gtk_permission_requests.hpp"
#include "window/main_window.hpp"
#include "window/ui_thread.hpp"

namespace korvani::window {
namespace {

namespace fs = std::filesystem;

// An invalid dev server URL becomes a StartError, reported like the other start failures.
OriginPolicy policy_for(const WindowOptions& options) {
  try {
    return OriginPolicy(options.dev_server_url);
  } catch (const std::invalid_argument& e) {
    throw StartError(e.what());
  }
}

void init_gtk() {
  // Names the program for the window manager and task bar; must precede gtk_init.
  g_set_prgname(app::kIdentifier);
  g_set_application_name(app::kProductName);
  // gtk_init_check returns false instead of aborting when there is no display; the message shows
  // both variables, empty when unset.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    throw StartError(std::string("cannot open the display (DISPLAY=") + (display ? display : "") +
                     ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")");
  }
}

fs::path make_folder(const fs::path& path) {
  std::error_code error;
  // An existing folder is no error.
  fs::create_directories(path, error);
  if (error) throw StartError("cannot create the folder " + path.string() + ": " + error.message());
  return path;
}

// Local storage, IndexedDB and cookies live under the data folder, so they survive restarts.
GObjectPtr<WebKitWebContext> make_web_context(const WindowOptions& options,
                                              const assets::AssetTable& assets) {
  // The folder comes from the options when set, otherwise app::data_dir().
  const fs::path base = make_folder(options.data_dir.empty() ? app::data_dir() : options.data_dir);
  const std::string data = make_folder(base / "webview").string();
  const std::string cache = make_folder(base / "webview-cache").string();
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               (base / "webview" / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
  // The asset scheme is registered on this context before any view is created with it.
  register_asset_scheme(context.get(), assets);
  return context;
}

GObjectPtr<WebKitSettings> make_settings(const WindowOptions& options) {
  const bool development = !options.dev_server_url.empty();
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // Developer tools are on only when a dev server URL is given.
  webkit_settings_set_enable_developer_extras(settings.get(), development);
  // Console output helps when developing and when a test reads the page.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(),
                                                              development || !options.probe_file.empty());
  // The page cannot open windows by script without a user action.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  return settings;
}

WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                             WebKitSettings* settings) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                      content, "settings", settings, nullptr));
}

// The front end's logo as window icon, when the table has one.
void set_icon(GtkWindow* window, const assets::AssetTable& assets) {
  const assets::Response logo = assets::serve(assets, "/logo.png");
  // Any other answer leaves the window's default icon.
  if (logo.status != 200 || logo.content_type != "image/png") return;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* error = nullptr;
  if (loader &&
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(logo.body.data()),
                              logo.body.size(), &error) &&
      gdk_pixbuf_loader_close(loader.get(), &error)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
  }
  // The error may come from either write or close.
  if (error != nullptr) {
    common::log::warn(std::string("[window] the window icon could not be read: ") + error->message);
    g_error_free(error);
  }
}

GtkWindow* make_window(const assets::AssetTable& assets) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, app::kWindowTitle);
  gtk_window_set_role(window, app::kWindowLabel);
  gtk_window_set_default_size(window, app::kWindowWidth, app::kWindowHeight);
  gtk_window_set_resizable(window, TRUE);
  gtk_window_set_decorated(window, TRUE);
  // No position: the window manager places the window.
  set_icon(window, assets);
  return window;
}

// Runs `source` in the top frame before any of the page's own scripts.
void add_start_script(WebKitUserContentManager* content, const std::string& source) {
  if (source.empty()) return;
  // Injected into the top frame only, before the document's own scripts.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager keeps its own reference to the script.
  webkit_user_script_unref(script);
}

void log_load_failure(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  common::log::warn(std::string("[window] could not load ") + uri + ": " + error->message);
}

// A crashed page is loaded again, a few times at most so a page that always crashes stops.
void reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The counter lives in run_main_window's frame, which outlasts the main loop and with it this
  // handler.
  auto& reloads_left = *static_cast<int*>(data);
  common::log::error(std::string("[window] the page's process ended (") +
                     (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory or was stopped") +
                     ")");
  // A stop requested through the API is not retried; each other ending uses one of the three
  // reloads set in run_main_window, counted over the window's whole life.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && reloads_left > 0) {
    --reloads_left;
    webkit_web_view_reload(view);
  }
}

// The exit code of the running window's loop; touched on the GTK thread only.
int* running_exit_code = nullptr;

// The source stays installed so a second signal quits again; run_main_window removes both sources
// after the loop ends.
gboolean quit_on_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

void note_destroyed(GtkWidget*, gpointer alive) {
  *static_cast<bool*>(alive) = false;
  gtk_main_quit();
}

}  // namespace

int run_main_window(bridge::Dispatcher& dispatcher, const assets::AssetTable& assets,
                    const WindowOptions& options) {
  // The policy is checked before GTK starts, so a bad dev server URL fails without opening the
  // display.
  const OriginPolicy policy = policy_for(options);
  init_gtk();

  auto context = make_web_context(options, assets);
  auto settings = make_settings(options);
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  GtkWindow* window = make_window(assets);
  WebKitWebView* view = make_web_view(context.get(), content.get(), settings.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  add_start_script(content.get(), options.start_script);
  PageBridge bridge(dispatcher, policy);
  try {
    bridge.attach(content.get(), view);
  } catch (const std::exception& e) {
    // On a failed attach the window is destroyed before throwing; the context, settings and
    // content manager are released by their GObjectPtr owners.
    gtk_widget_destroy(GTK_WIDGET(window));
    throw StartError(e.what());
  }
  guard_navigation(view, policy);
  answer_permission_requests(view, policy);
  g_signal_connect(view, "load-failed", G_CALLBACK(log_load_failure), nullptr);
  int reloads_left = 3;
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(reload_after_crash), &reloads_left);

  int exit_code = 0;
  std::optional<PageProbe> probe;
  if (!options.probe_file.empty()) {
    add_start_script(content.get(), options.probe_script);
    // The probe ends the loop with its own exit code; it lives in this frame, past the loop.
    probe.emplace(options.probe_file, [&exit_code](int code) {
      exit_code = code;
      gtk_main_quit();
    });
    probe->watch(view);
  }

  bool window_alive = true;
  g_signal_connect(window, "destroy", G_CALLBACK(note_destroyed), &window_alive);
  // Ending on SIGINT/SIGTERM through the loop, instead of dying, lets the web view write its storage.
  const guint on_interrupt = g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
  const guint on_terminate = g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);

  webkit_web_view_load_uri(view, policy.start_url().c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  // The pointer is set only while the loop runs, so close_main_window called before or after it
  // does nothing.
  running_exit_code = &exit_code;
  gtk_main();
  running_exit_code = nullptr;

  g_source_remove(on_interrupt);
  g_source_remove(on_terminate);
  if (window_alive) {
    // The destroy handler is disconnected first so this destroy does not clear the flag or quit a
    // loop that is no longer running.
    g_signal_handlers_disconnect_by_data(window, &window_alive);
    gtk_widget_destroy(GTK_WIDGET(window));
  }
  return exit_code;
}

void close_main_window(int exit_code) {
  // The check runs on the GTK thread, the only thread that touches running_exit_code.
  post_to_ui([exit_code] {
    if (running_exit_code == nullptr) return;
    *running_exit_code = exit_code;
    gtk_main_quit();
  });
}

}  // namespace korvani::window
