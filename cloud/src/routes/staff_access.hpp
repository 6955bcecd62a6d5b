#pragma once

#include <libpq-fe.h>

#include <cstddef>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "routes/hosted_support.hpp"

// Who may manage which staff account, shared by the administration routes. Each route checks the
// caller's own profile first; the service's connection is not bound by row-level security, so
// these checks are the access rule.
namespace korvani::cloud::routes {

inline constexpr std::size_t kMaxNameLength = 200;

// The roles that may open the administration routes.
inline const std::initializer_list<std::string_view> kAdminRoles = {"master_admin", "business_owner",
                                                                    "store_manager"};

bool is_master(const CallerProfile& caller);
bool one_of(std::string_view value, std::initializer_list<std::string_view> options);

// Only the owner (or the platform operator) may hand out the owner and store manager roles.
void check_may_grant(const CallerProfile& caller, const std::string& role);

// Refuses with 403 and `refusal` unless the caller is the platform operator or of `business_id`.
void check_own_store(const CallerProfile& caller, const std::optional<std::string>& business_id,
                     const char* refusal);

// Refuses with 400 unless `branch_id` is an active branch of the store.
void require_active_branch(PGconn* conn, const std::string& business_id, const std::string& branch_id);

// An id field of the body; blank reads as absent.
std::optional<std::string> optional_id(const nlohmann::json& body, const char* name);

// The staff profile as the routes answer with it.
nlohmann::json profile_json(PGconn* conn, const std::string& uid);

}  // namespace korvani::cloud::routes
