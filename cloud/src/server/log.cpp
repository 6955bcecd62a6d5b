#include "server/log.hpp"

#include "common/log.hpp"

// The service logs through the line format that korvani-desktop shares.
namespace korvani::cloud::log {

void set_min_level(Level level) { common::log::set_min_level(static_cast<common::log::Level>(level)); }

void write(Level level, std::string_view message) {
  common::log::write(static_cast<common::log::Level>(level), message);
}

}  // namespace korvani::cloud::log
