#include <glib.h>

#include <string>

#include "common/log.hpp"
#include "window/ui_thread.hpp"

namespace korvani::window {
namespace {

gboolean run_task(gpointer data) {
  auto& task = *static_cast<std::function<void()>*>(data);
  try {
    task();
  } catch (const std::exception& e) {
    // An exception must not unwind through the GLib main loop.
    common::log::error(std::string("[window] a task on the interface thread failed: ") + e.what());
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_ui(std::function<void()> task) {
  // Idle sources of one priority are dispatched in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), free_task);
}

}  // namespace korvani::window
