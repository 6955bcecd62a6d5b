/*
 * Downloads a URL into memory with libcurl under byte and time limits, following redirects by hand
 * so that refuse_url checks each hop. fetch reuses one easy handle across hops and builds a fresh
 * Transfer for each one. The Transfer collects the body through the write callback, skips the
 * bodies of redirect responses and reports progress to an optional listener. After each perform,
 * the status decides whether to follow the location, fail or return the body. Every failure is
 * thrown as an UpdateError that begins with the caller's description.
 */
#include "services/updater/http_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/identity.hpp"
#include "services/updater/update_error.hpp"
#include "services/updater/url_policy.hpp"

namespace korvani::updater {
namespace {

// The loop runs hop from 0 through 10, so at most 11 requests are made, counting the first one.
constexpr int kMaxRedirects = 10;

// call_once runs curl_global_init a single time even with concurrent callers, and the stored
// result makes every later call throw again when that first init failed.
void ensure_curl() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Only these statuses count as redirects, so a 300 or 304 falls through to fetch's non-2xx
// failure.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request/response exchange. Bodies of redirect responses are skipped.
class Transfer {
 public:
  // limits is held by reference, so the FetchLimits must outlive the Transfer; in fetch it is the
  // caller's argument.
  Transfer(CURL* curl, const FetchLimits& limits, FetchListener* listener)
      : curl_(curl), limits_(limits), listener_(listener) {}

  // Static trampoline for CURLOPT_WRITEFUNCTION: curl hands back the Transfer given as
  // CURLOPT_WRITEDATA, and the chunk length is size * count.
  static size_t on_write(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->write(data, size * count);
  }

  // The status is checked on each chunk because curl also delivers redirect bodies here; those
  // chunks return n so curl carries on, but they are neither stored nor reported.
  size_t write(const char* data, size_t n) {
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    if (is_redirect(status)) return n;
    start();
    // The check runs before appending, so a body of exactly max_bytes is accepted: with a limit of
    // 100, chunks of 60 and 40 pass, and one more byte fails.
    if (body_.size() + n > limits_.max_bytes) {
      too_large_ = true;
      return 0;  // makes curl stop with a write error
    }
    body_.insert(body_.end(), data, data + n);
    if (listener_ && n > 0) listener_->received(n);
    return n;
  }

  // Announces the body once, with the size from the response headers when given.
  void start() {
    if (started_) return;
    started_ = true;
    // The -1 stays when curl knows no length, and it becomes nullopt for the listener.
    curl_off_t length = -1;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The reservation is capped at max_bytes so a huge announced length cannot force a huge
    // allocation; write still enforces the limit.
    if (length >= 0)
      body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, limits_.max_bytes)));
    if (listener_) listener_->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }

  bool too_large() const { return too_large_; }
  std::vector<unsigned char> take_body() { return std::move(body_); }

 private:
  CURL* curl_;
  const FetchLimits& limits_;
  FetchListener* listener_;
  std::vector<unsigned char> body_;
  bool started_ = false;
  bool too_large_ = false;
};

std::string too_large_message(const FetchLimits& limits) {
  return "the response is larger than the limit of " + std::to_string(limits.max_bytes) + " bytes";
}

// errors must hold CURL_ERROR_SIZE bytes and stay alive through curl_easy_perform, because curl
// writes its message there.
void configure(CURL* curl, const std::string& url, const FetchLimits& limits, Transfer& transfer,
               char* errors) {
  static const std::string user_agent = std::string("korvani-desktop/") + app::kVersion;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Any other scheme makes curl_easy_perform fail, and the first request is covered as well as
  // each redirect target.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by hand so every hop passes the address rule.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Statuses of 400 and above end curl_easy_perform with an error, so fetch reports curl's message
  // before it ever reaches its own status check.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  // connect_timeout is in seconds and curl takes milliseconds, so the default of 30 s becomes
  // 30000.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count() * 1000));
  // With LOW_SPEED_TIME, a transfer below 1 byte per second for stall_timeout seconds is aborted.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count()));
  // A total_timeout of zero is passed straight through, and curl reads 0 as no overall limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  // Lets curl refuse early when the announced length exceeds the limit, which shows up as
  // CURLE_FILESIZE_EXCEEDED.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
}

}  // namespace

std::vector<unsigned char> fetch(const std::string& url, const std::string& what, const FetchLimits& limits,
                                 FetchListener* listener) {
  ensure_curl();
  // fail only builds the error, so each call site writes throw fail(...).
  const auto fail = [&what](const std::string& cause) -> UpdateError {
    return UpdateError("could not " + what + ": " + cause);
  };
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) throw fail("the network library could not start a transfer");

  std::string current = url;
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    if (auto refusal = refuse_url(current)) throw fail(*refusal);
    // A fresh Transfer per hop keeps started_ and the body of one response from carrying into the
    // next.
    Transfer transfer(curl.get(), limits, listener);
    // Zeroed so that an empty buffer shows curl wrote no message, and curl_easy_strerror supplies
    // the text instead.
    char errors[CURL_ERROR_SIZE] = {};
    configure(curl.get(), current, limits, transfer, errors);

    const CURLcode rc = curl_easy_perform(curl.get());
    // too_large_ is tested first because the callback's 0 return makes curl report a plain write
    // error, which would otherwise hide the real cause.
    if (transfer.too_large() || rc == CURLE_FILESIZE_EXCEEDED) throw fail(too_large_message(limits));
    if (rc != CURLE_OK) throw fail(*errors ? errors : curl_easy_strerror(rc));

    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (is_redirect(status)) {
      char* location = nullptr;
      // The pointer belongs to the handle and can change on the next perform, so it is copied into
      // current at once.
      curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
      if (!location) throw fail("HTTP " + std::to_string(status) + " redirect without a location");
      current = location;
      continue;
    }
    // Only 2xx succeeds; for example, a final 1xx or 304 ends here.
    if (status < 200 || status > 299) throw fail("unexpected HTTP status " + std::to_string(status));
    transfer.start();  // an empty body never reached the write callback
    return transfer.take_body();
  }
  // Reached when the eleventh response is still a redirect.
  throw fail("too many redirects");
}

}  // namespace korvani::updater
