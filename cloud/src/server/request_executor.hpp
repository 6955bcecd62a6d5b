#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <functional>

#include "server/http_types.hpp"

namespace korvani::cloud::server {

// Runs request handlers on worker threads, away from the I/O threads: handlers block on the
// database and on password hashing.
class RequestExecutor {
 public:
  using Handler = std::function<Response(const Request&)>;

  RequestExecutor(Handler handler, std::size_t threads);
  ~RequestExecutor();

  // Calls `done` on a worker thread with the handler's answer.
  void submit(Request request, std::function<void(Response)> done);

  // Finishes the queued work and joins the workers.
  void stop();

 private:
  Handler handler_;
  boost::asio::thread_pool pool_;
};

}  // namespace korvani::cloud::server
