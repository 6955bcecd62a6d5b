/*
 * Carries requests from the page to the dispatcher and brings answers back. attach injects the
 * page scripts and registers the message handler. on_script_message hands each text message to
 * receive, which checks the page's address, parses the request, binds its channels to the current
 * page generation and runs it. Answers and channel payloads arrive on worker threads and are
 * posted to the GTK thread. There they are evaluated in the page only while the shared Page exists
 * and its view is alive; answers also need an unchanged generation. Each committed load bumps that
 * generation, so late results meant for a page that was left are dropped.
 */
#include "window/gtk_page_bridge.hpp"

#include <string>
#include <variant>

#include "bridge/request.hpp"
#include "common/log.hpp"
#include "window/bridge_wire.hpp"
#include "window/page_scripts_data.hpp"
#include "window/ui_thread.hpp"

namespace korvani::window {
namespace {

// Must match the detailed signal name "script-message-received::korvaniBridge" connected in
// attach; the destructor also unregisters by this name.
constexpr const char* kMessageHandler = "korvaniBridge";

// Completion callback of evaluate: answers expect nothing back from the page, so it only logs a
// failure and releases the returned value.
void log_evaluation_error(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    common::log::warn(std::string("[window] could not hand a bridge answer to the page: ") + error->message);
    g_error_free(error);
  }
  if (value != nullptr) g_object_unref(value);
}

// The explicit length keeps the whole script even if it holds a NUL. No cancellable is passed, so
// log_evaluation_error is the only handling of the result.
void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, log_evaluation_error, nullptr);
}

// Injected into every frame at document start, before the page's own scripts run. The local
// reference is released once the content manager holds the script.
void add_script(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

// The view and the page it shows. Shared with answers still on their way, which hold it weakly
// and touch it only on the GTK thread.
struct PageBridge::Page {
  // Cleared by on_view_destroyed and by the destructor; every path checks it before evaluating
  // anything.
  WebKitWebView* view = nullptr;  // null once the view is destroyed
  // Answers remember the generation they started under. A request made at generation 3 gets no
  // answer if a reload has since raised it to 4.
  std::uint64_t generation = 0;   // counts committed page loads
  // Maps host channel ids to the page's ids; bind, route and drop_before all take the generation.
  ChannelRoutes channels;
};

// Channel payloads from the workers. Every running command keeps the sink alive, because its
// channels refer to it, so it may outlive the window and only reaches the page through a weak
// handle.
class PageBridge::Events final : public bridge::EventSink {
 public:
  // Holds the page weakly, so a sink kept alive by running commands does not keep the Page alive.
  explicit Events(std::weak_ptr<Page> page) : page_(std::move(page)) {}

  // Runs on worker threads, so all access to Page is posted to the GTK thread. A payload
  // containing "end" is routed as the channel's last one. Nothing is evaluated when route yields
  // no page channel.
  void deliver(std::uint64_t host_channel, json payload) override {
    post_to_ui([page = page_, host_channel, payload = std::move(payload)] {
      auto current = page.lock();
      if (!current || current->view == nullptr) return;
      const bool is_end = payload.contains("end");
      const auto page_channel = current->channels.route(host_channel, current->generation, is_end);
      if (page_channel) evaluate(current->view, deliver_script(*page_channel, payload));
    });
  }

 private:
  std::weak_ptr<Page> page_;
};

// events_ is built from page_, which works because page_ is declared, and thus initialized, first.
PageBridge::PageBridge(bridge::Dispatcher& dispatcher, OriginPolicy policy)
    : dispatcher_(dispatcher),
      policy_(std::move(policy)),
      page_(std::make_shared<Page>()),
      events_(std::make_shared<Events>(page_)) {}

// Disconnects every handler registered with this object as data, so no signal reaches a destroyed
// bridge. Clearing view afterwards makes already-posted answers and payloads drop out instead of
// being evaluated.
PageBridge::~PageBridge() {
  if (content_) {
    webkit_user_content_manager_unregister_script_message_handler(content_.get(), kMessageHandler);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
  }
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  page_->view = nullptr;
}

// The extra references keep the content manager and view alive until the destructor has
// disconnected from them. Scripts are added and the message signal is connected before the handler
// is registered.
void PageBridge::attach(WebKitUserContentManager* content, WebKitWebView* view) {
  content_ = add_ref(content);
  view_ = add_ref(view);
  page_->view = view;

  add_script(content, scripts::kBridge);
  add_script(content, scripts::kLinkOpener);
  g_signal_connect(content, "script-message-received::korvaniBridge", G_CALLBACK(on_script_message), this);
  // WebKit refuses registration when a handler of this name is already registered on the manager;
  // that ends the start with an exception.
  if (!webkit_user_content_manager_register_script_message_handler(content, kMessageHandler)) {
    throw std::runtime_error("the bridge message handler could not be registered");
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), this);
}

// Values other than strings are logged and dropped without an answer, because no request id can be
// read from them.
void PageBridge::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                                   gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) {
    common::log::warn("[window] ignored a bridge message that is not text");
    return;
  }
  // jsc_value_to_string returns a new allocation, freed right after receive, which only reads it
  // through a string_view.
  gchar* text = jsc_value_to_string(value);
  static_cast<PageBridge*>(self)->receive(text);
  g_free(text);
}

// Only a commit marks a new document. Bumping the generation there makes requests from the old
// document stale, and drop_before discards that document's channel routes.
void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  Page& page = *static_cast<PageBridge*>(self)->page_;
  ++page.generation;
  page.channels.drop_before(page.generation);
}

void PageBridge::on_view_destroyed(GtkWidget*, gpointer self) {
  static_cast<PageBridge*>(self)->page_->view = nullptr;
}

// Requests are served only while the view's current address is one of the program's own pages. A
// request that fails to parse still gets a kInvalidRequest failure when an id can be read from its
// start.
void PageBridge::receive(std::string_view text) {
  Page& page = *page_;
  if (page.view == nullptr) return;
  const char* uri = webkit_web_view_get_uri(page.view);
  if (uri == nullptr || !policy_.is_own_page(uri)) {
    common::log::warn(std::string("[window] ignored a bridge request from ") +
                      (uri != nullptr ? uri : "a page without address"));
    return;
  }
  auto parsed = bridge::parse_request(text);
  if (const auto* error = std::get_if<bridge::ParseError>(&parsed)) {
    common::log::warn("[window] refused a bridge request: " + std::string(error->message));
    if (const auto id = leading_request_id(text)) {
      evaluate(page.view,
               answer_script(*id, bridge::Outcome::failure(error->message, bridge::codes::kInvalidRequest)));
    }
    return;
  }
  auto& request = std::get<bridge::Request>(parsed);
  // Channels named in the args are bound to the current generation before the command starts, so
  // its payloads can be routed.
  page.channels.bind(request.args, page.generation);
  run(std::move(request.cmd), std::move(request.args), request.id);
}

// The completion is posted to the GTK thread and answers only if the page, the view and the
// generation captured here are all still current. Failures dropped that way are still logged;
// successes are dropped silently.
void PageBridge::run(std::string cmd, json args, std::uint64_t id) {
  std::weak_ptr<Page> page = page_;
  const std::uint64_t generation = page_->generation;
  // The callback holds the sink, so channels of a command that outlasts the window stay valid.
  auto done = [page, generation, id, cmd, events = events_](bridge::Outcome outcome) {
    post_to_ui([page, generation, id, cmd, outcome = std::move(outcome)] {
      auto current = page.lock();
      // A null view means the view was destroyed; a changed generation means another document was
      // committed after the request arrived.
      if (!current || current->view == nullptr || current->generation != generation) {
        if (!outcome.ok)
          common::log::warn("[window] " + std::string(cmd) +
                            " failed after its page was left: " + outcome.error);
        return;
      }
      evaluate(current->view, answer_script(id, outcome));
    });
  };
  // done captured its own copy of cmd before this move, so the log message can still name the
  // command.
  dispatcher_.invoke(std::move(cmd), std::move(args), *events_, std::move(done));
}

}  // namespace korvani::window
