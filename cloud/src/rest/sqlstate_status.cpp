#include "rest/sqlstate_status.hpp"

#include <array>

namespace korvani::cloud::rest {
namespace {

struct StatusRule {
  std::string_view prefix;  // a full five-character code or a two-character class
  int status;
};

// Exact codes first, then classes; anything else is a client error (400).
constexpr std::array kRules{
    StatusRule{"23503", 409},  // foreign_key_violation
    StatusRule{"23505", 409},  // unique_violation
    StatusRule{"25006", 405},  // read_only_sql_transaction
    StatusRule{"42883", 404},  // undefined_function
    StatusRule{"42P01", 404},  // undefined_table
    StatusRule{"42P17", 500},  // infinite_recursion (usually a policy that reads its own table)
    StatusRule{"P0001", 400},  // raise_exception
    StatusRule{"P0002", 404},  // no_data_found: a server function found no such item
    StatusRule{"08", 503},     // connection_exception
    StatusRule{"09", 500},     // triggered_action_exception
    StatusRule{"0L", 403},     // invalid_grantor
    StatusRule{"0P", 403},     // invalid_role_specification
    StatusRule{"25", 500},     // invalid_transaction_state
    StatusRule{"28", 403},     // invalid_authorization_specification
    StatusRule{"2D", 500},     // invalid_transaction_termination
    StatusRule{"38", 500},     // external_routine_exception
    StatusRule{"39", 500},     // external_routine_invocation_exception
    StatusRule{"3B", 500},     // savepoint_exception
    StatusRule{"40", 500},     // transaction_rollback
    StatusRule{"53", 503},     // insufficient_resources
    StatusRule{"54", 500},     // program_limit_exceeded
    StatusRule{"55", 500},     // object_not_in_prerequisite_state
    StatusRule{"57", 500},     // operator_intervention
    StatusRule{"58", 500},     // system_error
    StatusRule{"F0", 500},     // config_file_error
    StatusRule{"HV", 500},     // fdw_error
    StatusRule{"P0", 500},     // plpgsql_error
    StatusRule{"XX", 500},     // internal_error
};

}  // namespace

int http_status_for_sqlstate(std::string_view sqlstate, bool anonymous) {
  if (sqlstate == "42501") return anonymous ? 401 : 403;  // insufficient_privilege, RLS refusals
  for (const StatusRule& rule : kRules) {
    if (sqlstate.substr(0, rule.prefix.size()) == rule.prefix) return rule.status;
  }
  return 400;
}

}  // namespace korvani::cloud::rest
