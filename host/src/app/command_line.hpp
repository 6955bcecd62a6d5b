/*
 * Declares the parsed form of the program's arguments, its error type, the parser and the usage
 * text. A caller gets either a CommandLine or a CommandLineError.
 */
#pragma once

#include <string>
#include <variant>

namespace korvani::app {

// How korvani-desktop was asked to run.
struct CommandLine {
  enum class Mode { kWindow, kServeBridge, kHelp, kVersion };
  // kWindow stays the mode when no option is given.
  Mode mode = Mode::kWindow;
  // Left empty for the other modes. The parser refuses kServeBridge with an empty address.
  std::string bridge_address;  // HOST:PORT for kServeBridge
};

struct CommandLineError {
  std::string message;
};

std::variant<CommandLine, CommandLineError> parse_command_line(int argc, const char* const* argv);

inline constexpr const char* kUsage =
    "usage: korvani-desktop [--serve-bridge HOST:PORT] [--version] [--help]\n"
    "\n"
    "Without options, opens the Korvani Trade window.\n"
    "  --serve-bridge HOST:PORT  serve the command bridge over loopback HTTP without a window;\n"
    "                            requests need 'Authorization: Bearer $KORVANI_BRIDGE_TOKEN'\n"
    "Environment: KORVANI_CONFIG_DIR, KORVANI_DATA_DIR override the per-user folders;\n"
    "KORVANI_CLOUD_URL, KORVANI_CLOUD_KEY, KORVANI_WEB_APP_URL override cloud.json there.\n";

}  // namespace korvani::app
