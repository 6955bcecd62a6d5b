/*
 * Builds the account mails from one template. Each public function passes a subject, an intro
 * line, a link text and a URL to link_mail. link_mail returns a plain-text body carrying the raw
 * link and an HTML body in which every inserted value is escaped.
 */
#include "auth/mail_templates.hpp"

namespace korvani::cloud::auth {
namespace {

// Replaces the five characters that matter in HTML text and in quoted attributes, so "a<b" becomes
// "a&lt;b". Every other byte, non-ASCII ones included, passes through unchanged.
std::string html_escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

MailMessage link_mail(const std::string& to, const std::string& subject, const std::string& intro,
                      const std::string& action, const std::string& link) {
  MailMessage mail;
  mail.to = to;
  mail.subject = subject;
  mail.text = intro + "\n\n" + link + "\n\nIf you did not ask for this, you can ignore this message.\n";
  // The link is escaped too because it sits inside the quoted href. An '&' in its query becomes
  // "&amp;", which HTML decodes back to '&'.
  mail.html = "<h2>" + html_escape(subject) + "</h2>\n<p>" + html_escape(intro) + "</p>\n<p><a href=\"" +
              html_escape(link) + "\">" + html_escape(action) +
              "</a></p>\n<p>If you did not ask for this, you can ignore this message.</p>\n";
  return mail;
}

}  // namespace

// The link is expected to carry the confirmation token; the text is the same for every recipient.
MailMessage confirmation_mail(const std::string& to, const std::string& link) {
  return link_mail(to, "Confirm your signup",
                   "Follow this link to confirm your Korvani Trade account:", "Confirm your email address",
                   link);
}

MailMessage recovery_mail(const std::string& to, const std::string& link) {
  return link_mail(to, "Reset your password",
                   "Follow this link to choose a new password for Korvani Trade:", "Reset password", link);
}

MailMessage email_change_mail(const std::string& to, const std::string& link) {
  return link_mail(
      to, "Confirm your new email address",
      "Follow this link to use this address for your Korvani Trade account:", "Confirm new address", link);
}

// Unlike the other mails, this one carries no token, only the sign-in link passed in.
MailMessage already_registered_mail(const std::string& to, const std::string& sign_in_link) {
  return link_mail(to, "You already have a Korvani Trade account",
                   "Someone asked to register a new account with this address, which already has one. Sign "
                   "in with it, or use \"Forgot password\" on the sign-in page if you do not remember the "
                   "password.",
                   "Sign in", sign_in_link);
}

}  // namespace korvani::cloud::auth
