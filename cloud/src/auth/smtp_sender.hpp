#pragma once

#include <string>

#include "auth/mail.hpp"

namespace korvani::cloud::auth {

// Delivers mail through an SMTP server with libcurl. smtps:// uses TLS from the start;
// smtp:// insists on STARTTLS unless the server is on this machine (a local relay).
class SmtpSender {
 public:
  SmtpSender(std::string url, std::string from);

  // Throws std::runtime_error with libcurl's reason when delivery fails.
  void send(const MailMessage& message) const;

 private:
  std::string url_;
  std::string from_;          // as given, e.g. "Korvani <no-reply@example.com>"
  std::string from_address_;  // the bare address for the envelope
  bool require_tls_;
};

// The MIME text (headers and a text/html alternative) of a message.
std::string compose_mime(const MailMessage& message, const std::string& from, const std::string& message_id);

}  // namespace korvani::cloud::auth
