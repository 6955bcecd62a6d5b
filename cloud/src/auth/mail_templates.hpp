#pragma once

#include <string>

#include "auth/mail.hpp"

namespace korvani::cloud::auth {

MailMessage confirmation_mail(const std::string& to, const std::string& link);
MailMessage recovery_mail(const std::string& to, const std::string& link);
MailMessage email_change_mail(const std::string& to, const std::string& link);

}  // namespace korvani::cloud::auth
