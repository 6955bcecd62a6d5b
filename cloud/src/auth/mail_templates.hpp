#pragma once

#include <string>

#include "auth/mail.hpp"

namespace korvani::cloud::auth {

MailMessage confirmation_mail(const std::string& to, const std::string& link);
MailMessage recovery_mail(const std::string& to, const std::string& link);
MailMessage email_change_mail(const std::string& to, const std::string& link);
// To the owner of a confirmed address that someone tried to sign up with again.
MailMessage already_registered_mail(const std::string& to, const std::string& sign_in_link);

}  // namespace korvani::cloud::auth
