#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <functional>

namespace korvani::cloud::server {

// Takes over a connection whose request asks to upgrade (WebSocket); the handler owns the
// stream from then on and answers the request itself.
using UpgradeHandler = std::function<void(
    boost::beast::tcp_stream stream, boost::beast::http::request<boost::beast::http::string_body> request)>;

}  // namespace korvani::cloud::server
