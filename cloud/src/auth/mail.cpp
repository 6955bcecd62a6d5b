/*
 * Delivers account mail through an optional SMTP sender and an outbox table. Mailer::send writes
 * the message to korvani_meta.mail_outbox when the outbox is kept, then hands it to SMTP if a
 * sender exists. read_outbox returns the stored rows as JSON in id order.
 */
#include "auth/mail.hpp"

#include "auth/smtp_sender.hpp"
#include "db/pg.hpp"

namespace korvani::cloud::auth {

// Without an SMTP sender the outbox is kept whatever the flag says, so send always either stores
// or sends each message.
Mailer::Mailer(std::unique_ptr<SmtpSender> smtp, bool keep_in_outbox)
    : smtp_(std::move(smtp)), keep_in_outbox_(keep_in_outbox || !smtp_) {}

Mailer::~Mailer() = default;

void Mailer::send(PGconn* conn, const MailMessage& message) const {
  // The outbox row is written first. An SMTP error thrown afterwards reaches a caller whose
  // transaction already holds that row.
  if (keep_in_outbox_) {
    db::exec(conn,
             "INSERT INTO korvani_meta.mail_outbox (recipient, subject, text_body, html_body) VALUES ($1, "
             "$2, $3, $4)",
             {message.to, message.subject, message.text, message.html});
  }
  if (smtp_) smtp_->send(message);
}

nlohmann::json read_outbox(PGconn* conn) {
  const db::Result result = db::exec(
      conn, "SELECT recipient, subject, text_body, html_body FROM korvani_meta.mail_outbox ORDER BY id");
  nlohmann::json mails = nlohmann::json::array();
  for (int row = 0; row < db::rows(result); ++row) {
    mails.push_back({{"to", db::get_text(result, row, 0)},
                     {"subject", db::get_text(result, row, 1)},
                     {"text", db::get_text(result, row, 2)},
                     {"html", db::get_text(result, row, 3)}});
  }
  return mails;
}

}  // namespace korvani::cloud::auth
