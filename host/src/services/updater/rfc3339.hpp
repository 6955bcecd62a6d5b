#pragma once

#include <string_view>

namespace korvani::updater {

// True for an RFC 3339 date-time such as "2024-05-01T12:00:00Z" or
// "2024-05-01T12:00:00.5+02:00", with calendar-checked fields.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace korvani::updater
