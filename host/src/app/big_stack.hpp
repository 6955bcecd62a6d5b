#pragma once

#include <cstddef>
#include <functional>

namespace korvani::app {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
// Returns false when such a thread cannot be created. Exceptions thrown by `work`
// are passed on to the caller.
bool run_on_big_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace korvani::app
