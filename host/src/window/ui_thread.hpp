#pragma once

#include <functional>

namespace korvani::window {

// Queues `task` to run on the user-interface thread, in the order of posting. Callable from
// any thread; tasks still queued when the event loop has ended never run.
void post_to_ui(std::function<void()> task);

}  // namespace korvani::window
