#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <memory>

namespace korvani::cloud::server {

// Takes over a connection whose request asks to upgrade (WebSocket); the handler owns the
// stream from then on and answers the request itself. It keeps `connection_slot` for as long
// as the connection is open, so the connection keeps counting against the connection cap.
using UpgradeHandler = std::function<void(
    boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> request,
    std::shared_ptr<void> connection_slot)>;

}  // namespace korvani::cloud::server
