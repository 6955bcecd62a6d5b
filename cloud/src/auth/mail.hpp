#pragma once

#include <libpq-fe.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace korvani::cloud::auth {

struct MailMessage {
  std::string to;
  std::string subject;
  std::string text;
  std::string html;
};

// Sends one message. SMTP when configured; else (and always in development) the message is
// written to korvani_meta.mail_outbox within the caller's transaction, so a rolled-back
// sign-up leaves no mail behind.
class SmtpSender;
class Mailer {
 public:
  Mailer(std::unique_ptr<SmtpSender> smtp, bool keep_in_outbox);
  ~Mailer();

  // Throws std::runtime_error when SMTP refuses the message.
  void send(PGconn* conn, const MailMessage& message) const;

 private:
  std::unique_ptr<SmtpSender> smtp_;
  bool keep_in_outbox_;
};

// The outbox, oldest first, as [{to, subject, text, html}].
nlohmann::json read_outbox(PGconn* conn);

}  // namespace korvani::cloud::auth
