#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace korvani::serve {

// Counts commands that are running for the server. Their answers are posted to the
// server's I/O context, so the server waits for them before it tears that down.
class CommandTracker {
 public:
  // Returns false once the server is stopping; the command must then not start.
  bool start();
  void finish();
  // Refuses new commands and waits until the running ones have finished.
  void close_and_wait();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  bool closed_ = false;
};

}  // namespace korvani::serve
