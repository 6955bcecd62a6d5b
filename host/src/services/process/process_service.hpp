#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace korvani::process {

// How the program ends or restarts itself. The window supplies its own so that it
// can leave its event loop first; an empty callback falls back to the default below.
struct ProcessControl {
  std::function<void(int code)> exit;
  std::function<void()> restart;
};

// Registers "plugin:process|exit" (argument `code`, default 0) and
// "plugin:process|restart". With the defaults neither returns: exit ends the process
// with std::exit, restart replaces it with a fresh copy of the same program.
void register_process_service(bridge::Dispatcher& dispatcher, ProcessControl control = {});

// The program's own command line, as the kernel recorded it at start.
std::vector<std::string> own_arguments();

// Replaces the process with /proc/self/exe run with `arguments` (no shell). Open
// descriptors are closed in the new program so it can bind the same ports and
// files again. Returns only by throwing bridge::CommandError.
[[noreturn]] void reexecute_self(const std::vector<std::string>& arguments);

}  // namespace korvani::process
