#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <optional>
#include <string>

// Tokens of mail links (auth.one_time_tokens), on the caller's transaction.
namespace korvani::cloud::auth {

enum class LinkPurpose { confirmation, recovery, email_change };

const char* token_type_name(LinkPurpose purpose);  // "confirmation_token", ...

// A new token for the user and purpose, replacing any earlier one of that purpose (only the
// newest link works). `sent_to` is the address the link goes to.
std::string issue_link_token(PGconn* conn, const std::string& user_id, LinkPurpose purpose,
                             const std::string& sent_to);

struct RedeemedToken {
  std::string user_id;
  std::string sent_to;
};

// Uses up a presented token of `purpose`: the row is deleted whether or not it was still
// fresh. Nothing when the token is unknown or older than `lifetime`.
std::optional<RedeemedToken> redeem_link_token(PGconn* conn, const std::string& token, LinkPurpose purpose,
                                               std::chrono::seconds lifetime);

}  // namespace korvani::cloud::auth
