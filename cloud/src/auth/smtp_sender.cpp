#include "auth/smtp_sender.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace korvani::cloud::auth {
namespace {

struct UploadState {
  const std::string* data;
  std::size_t offset = 0;
};

// libcurl's read callback: copies at most size*count bytes from offset. Returning 0 once
// everything is sent ends the upload. A 10000-byte payload read into a 4096-byte buffer goes out
// as 4096, 4096, 1808, then 0.
std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<UploadState*>(user);
  const std::size_t room = size * count;
  const std::size_t left = state->data->size() - state->offset;
  const std::size_t n = std::min(room, left);
  std::copy_n(state->data->data() + state->offset, n, buffer);
  state->offset += n;
  return n;
}

std::string bare_address(const std::string& from) {
  const std::size_t open = from.find('<');
  const std::size_t close = from.find('>', open);
  // "Shop <a@b>" gives "a@b". Without a '<' ... '>' pair, the value is returned whole.
  if (open != std::string::npos && close != std::string::npos) return from.substr(open + 1, close - open - 1);
  return from;
}

bool is_local_host(const std::string& url) {
  CURLU* handle = curl_url();
  std::string host;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
      host = part;
      curl_free(part);
    }
  }
  curl_url_cleanup(handle);
  // The host text is compared literally. libcurl gives an IPv6 host in brackets, hence "[::1]".
  // Any other spelling counts as remote, and so does a URL that does not parse (its host stays
  // empty).
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// Header values come from fixed templates and validated addresses; line breaks would let a
// value start a header of its own, so they are refused outright.
const std::string& header_safe(const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos)
    throw std::runtime_error("mail header contains a line break");
  return value;
}

std::string rfc2822_date() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // The time is broken down in UTC, to match the fixed "+0000" offset in the format.
  gmtime_r(&now, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
  return text;
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // sodium_bin2hex writes 2n characters plus a terminating NUL, so the buffer is one longer and
  // pop_back drops the NUL: 12 bytes give 24 hex characters.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  return hex;
}

}  // namespace

std::string compose_mime(const MailMessage& message, const std::string& from, const std::string& message_id) {
  // The boundary carries the random message id.
  const std::string boundary = "korvani-" + message_id;
  std::string mime;
  mime += "Date: " + rfc2822_date() + "\r\n";
  mime += "From: " + header_safe(from) + "\r\n";
  mime += "To: " + header_safe(message.to) + "\r\n";
  mime += "Subject: " + header_safe(message.subject) + "\r\n";
  // message_id is passed in as is, without header_safe.
  mime += "Message-ID: <" + message_id + "@korvani-cloud>\r\n";
  mime += "MIME-Version: 1.0\r\n";
  mime += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
  mime += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + message.text + "\r\n";
  mime += "--" + boundary + "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + message.html + "\r\n";
  mime += "--" + boundary + "--\r\n";
  return mime;
}

SmtpSender::SmtpSender(std::string url, std::string from)
    : url_(std::move(url)), from_(std::move(from)), from_address_(bare_address(from_)) {
  require_tls_ = url_.starts_with("smtp://") && !is_local_host(url_);
}

void SmtpSender::send(const MailMessage& message) const {
  const std::string payload = compose_mime(message, from_, random_hex(12));
  UploadState upload{&payload};
  // The handle is released by the unique_ptr on every exit, throws included.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("cannot start an SMTP session");
  // header_safe can throw here, before any option is set.
  curl_slist* recipients = curl_slist_append(nullptr, header_safe(message.to).c_str());
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from_address_.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  // With CURLUSESSL_ALL the transfer fails if TLS cannot be set up; CURLUSESSL_TRY goes on in
  // plain text.
  curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, require_tls_ ? CURLUSESSL_ALL : CURLUSESSL_TRY);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  // Ten seconds to connect and thirty for the whole delivery.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  // Timeouts then work without signals, which libcurl needs when several threads use it.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(curl.get());
  // The recipient list is freed before any error is thrown.
  curl_slist_free_all(recipients);
  if (code != CURLE_OK) {
    // The detail in the error buffer is preferred; when it is empty, libcurl's generic text for
    // the code is used.
    throw std::runtime_error(std::string("SMTP delivery failed: ") +
                             (error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
}

}  // namespace korvani::cloud::auth
