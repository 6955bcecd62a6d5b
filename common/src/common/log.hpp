#pragma once

#include <string_view>

// Line-oriented log on standard error. Callers never pass secrets (passwords, tokens,
// keys) or query strings that may carry them.
namespace korvani::common::log {

enum class Level { debug = 0, info = 1, warn = 2, error = 3 };

void set_min_level(Level level);
void write(Level level, std::string_view message);

inline void debug(std::string_view message) { write(Level::debug, message); }
inline void info(std::string_view message) { write(Level::info, message); }
inline void warn(std::string_view message) { write(Level::warn, message); }
inline void error(std::string_view message) { write(Level::error, message); }

}  // namespace korvani::common::log
