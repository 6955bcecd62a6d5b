/*
 * Queues each request onto a fixed thread pool, runs the handler there and passes its answer to
 * the callback on the same worker thread. stop and the destructor join the pool, which finishes
 * queued work first.
 */
#include "server/request_executor.hpp"

#include <boost/asio/post.hpp>
#include <memory>

namespace korvani::cloud::server {

RequestExecutor::RequestExecutor(Handler handler, std::size_t threads)
    : handler_(std::move(handler)), pool_(threads) {}

RequestExecutor::~RequestExecutor() { stop(); }

void RequestExecutor::submit(Request request, std::function<void(Response)> done) {
  auto shared = std::make_shared<Request>(std::move(request));
  boost::asio::post(pool_, [this, shared, done = std::move(done)] { done(handler_(*shared)); });
}

void RequestExecutor::stop() { pool_.join(); }

}  // namespace korvani::cloud::server
