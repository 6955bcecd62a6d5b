/*
 * Scans the arguments left to right into one CommandLine and returns an error at the first unknown
 * option. A later mode option overrides an earlier one.
 */
#include "app/command_line.hpp"

#include <string_view>

namespace korvani::app {

std::variant<CommandLine, CommandLineError> parse_command_line(int argc, const char* const* argv) {
  CommandLine result;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      result.mode = CommandLine::Mode::kHelp;
    } else if (arg == "--version") {
      result.mode = CommandLine::Mode::kVersion;
    } else if (arg == "--serve-bridge") {
      // The address is the next argument, and ++i consumes it so that it is not read as an option.
      if (i + 1 >= argc) return CommandLineError{"--serve-bridge needs an address HOST:PORT"};
      result.mode = CommandLine::Mode::kServeBridge;
      result.bridge_address = argv[++i];
    } else if (arg.starts_with("--serve-bridge=")) {
      result.mode = CommandLine::Mode::kServeBridge;
      result.bridge_address = std::string(arg.substr(std::string_view("--serve-bridge=").size()));
    } else {
      return CommandLineError{"unknown option " + std::string(arg)};
    }
  }
  // Catches "--serve-bridge=" with nothing after the sign.
  if (result.mode == CommandLine::Mode::kServeBridge && result.bridge_address.empty()) {
    return CommandLineError{"--serve-bridge needs an address HOST:PORT"};
  }
  return result;
}

}  // namespace korvani::app
