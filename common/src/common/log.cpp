/*
 * Writes levelled lines to standard error, each prefixed with a UTC timestamp to the millisecond
 * and a padded level name. The threshold is an atomic that is read without locking, and a mutex
 * keeps lines from different threads from interleaving.
 */
#include "common/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace korvani::common::log {
namespace {

std::atomic<int> g_min_level{static_cast<int>(Level::info)};
std::mutex g_mutex;

const char* level_name(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warn:
      return "warn";
    case Level::error:
      return "error";
  }
  return "?";
}

std::string utc_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The millisecond part within the second: an epoch time of 1700000000123 ms gives 123.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

void set_min_level(Level level) { g_min_level = static_cast<int>(level); }

void write(Level level, std::string_view message) {
  // Filtering happens before the timestamp is built or the lock is taken, so a suppressed level
  // costs one atomic load.
  if (static_cast<int>(level) < g_min_level.load()) return;
  const std::string stamp = utc_timestamp();
  std::lock_guard lock(g_mutex);
  // %.*s prints exactly message.size() bytes, since a string_view need not end in a null.
  std::fprintf(stderr, "%s %-5s %.*s\n", stamp.c_str(), level_name(level), static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
}

}  // namespace korvani::common::log
