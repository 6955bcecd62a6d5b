// POST /api/setup: the first platform administrator of an installation, once, by whoever knows
// the operator's setup key.
#include <sodium.h>

#include <array>

#include "auth/email_address.hpp"
#include "auth/user_store.hpp"
#include "common/log.hpp"
#include "db/pg.hpp"
#include "routes/hosted_api.hpp"

namespace korvani::cloud::routes {
namespace {

constexpr std::size_t kMinPasswordLength = 8;

// Both sides are hashed first, so the comparison takes the same time whatever the length of the
// typed key.
bool setup_key_matches(std::string_view typed, std::string_view expected) {
  std::array<unsigned char, crypto_generichash_BYTES> typed_hash{};
  std::array<unsigned char, crypto_generichash_BYTES> expected_hash{};
  crypto_generichash(typed_hash.data(), typed_hash.size(),
                     reinterpret_cast<const unsigned char*>(typed.data()), typed.size(), nullptr, 0);
  crypto_generichash(expected_hash.data(), expected_hash.size(),
                     reinterpret_cast<const unsigned char*>(expected.data()), expected.size(), nullptr, 0);
  return sodium_memcmp(typed_hash.data(), expected_hash.data(), typed_hash.size()) == 0;
}

bool administrator_exists(PGconn* conn) {
  const auto found =
      db::exec(conn,
               "SELECT 1 FROM public.users WHERE role = 'master_admin' AND status <> 'deleted' "
               "AND \"deletedAt\" IS NULL LIMIT 1");
  return db::rows(found) > 0;
}

}  // namespace

server::Response setup_first_admin(const HostedDeps& deps, const server::Request& request) {
  require_method(request, "POST");
  if (deps.setup_key.empty()) throw RouteError(403, "Set-up is not enabled on this server.");
  const auto body = read_body(request);
  const std::string typed_email = text_or_empty(body, "email");
  const auto wait = deps.limits.take(auth::RequestLimits::Action::setup, request.client_address,
                                     auth::normalize_email(typed_email).value_or(typed_email));
  if (wait.count() > 0) {
    common::log::warn("held back /api/setup from " + request.client_address + " after too many attempts");
    throw RouteError(
        429, "Too many set-up attempts. Try again in " + std::to_string(wait.count()) + " seconds.", wait);
  }
  if (!setup_key_matches(text_or_empty(body, "setupKey"), deps.setup_key)) {
    common::log::warn("refused /api/setup with a wrong setup key from " + request.client_address);
    throw RouteError(403, "The setup key is not correct.");
  }
  const auto email = auth::normalize_email(text_or_empty(body, "email"));
  if (!email) throw RouteError(400, "Enter a valid email address.");
  const std::string password = text_or_empty(body, "password");
  if (password.size() < kMinPasswordLength) throw RouteError(400, "Password must be at least 8 characters.");
  const std::string display_name = trimmed(text_or_empty(body, "displayName"));

  // Hashing is slow and needs no connection; do it before taking one.
  const std::string password_hash = deps.hasher.hash(password);
  auto lease = deps.pool.acquire();
  db::Transaction tx(lease.get());
  // Two set-up requests at once: the second waits here and then finds the first administrator.
  db::exec(lease.get(), "SELECT pg_advisory_xact_lock(hashtextextended('korvani.setup', 0))");
  if (administrator_exists(lease.get()))
    throw RouteError(409, "Set-up has already been completed. Sign in instead.");
  if (auth::find_user_by_email(lease.get(), *email, true))
    throw RouteError(409, "This email is already registered.");

  const auto account =
      auth::insert_user(lease.get(), *email, password_hash, {{"display_name", display_name}});
  // The operator typed the key on this installation; there is no mailbox step to wait for.
  auth::confirm_email(lease.get(), account.id);
  db::exec(
      lease.get(),
      "INSERT INTO public.users (uid, email, \"displayName\", role, \"businessId\", \"branchId\", status) "
      "VALUES ($1, $2, $3, 'master_admin', NULL, NULL, 'active')",
      {account.id, *email, display_name});
  db::exec(lease.get(),
           "INSERT INTO public.system (key, \"by\") VALUES ('initialized', $1) ON CONFLICT (key) DO NOTHING",
           {account.id});
  tx.commit();
  common::log::info("first System Admin created by /api/setup");
  return ok_response({{"userId", account.id}});
}

}  // namespace korvani::cloud::routes
