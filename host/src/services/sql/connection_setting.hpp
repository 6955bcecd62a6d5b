#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvani::sql {

// Some PRAGMA assignments change only the connection that runs them (foreign_keys,
// busy_timeout, synchronous, ...). The page sends them once, but a pool serves its
// statements from several connections, so such settings must be replayed on all of them.
//
// Returns the setting's key ("foreign_keys", "main.cache_size") when `sql` is one such
// assignment ("PRAGMA x = v" or "PRAGMA x(v)"), and nothing for every other statement,
// including pragma queries and pragmas whose effect is stored in the database file.
std::optional<std::string> connection_setting_key(std::string_view sql);

}  // namespace korvani::sql
