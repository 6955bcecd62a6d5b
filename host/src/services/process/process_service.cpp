/*
 * Registers exit and restart commands that call the ProcessControl callbacks, or std::exit and a
 * self re-execution when those are empty. Restarting reads the argument list from
 * /proc/self/cmdline, flushes the standard streams, marks descriptors above stderr close-on-exec
 * and runs /proc/self/exe with execv. reexecute_self returns only by throwing when execv fails.
 */
#include "services/process/process_service.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>

#include "common/log.hpp"

namespace korvani::process {
namespace {

// Marks every descriptor above stderr close-on-exec: the listening socket of the
// bridge server or a database file must not leak into the restarted program.
void close_descriptors_on_exec() {
  // Marks descriptors 3 and up in one call; any nonzero result, such as a call the kernel lacks,
  // falls through to the directory walk.
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Older kernels: walk the open descriptors instead.
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    common::log::warn(std::string("[process] cannot list open descriptors: ") + std::strerror(errno));
    return;
  }
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    // The entries "." and ".." parse to 0 through atoi, so the fd > 2 test skips them, and the
    // stream's own descriptor is skipped too.
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  closedir(dir);
}

int exit_code(const json& args) {
  auto code = args.find("code");
  if (code == args.end() || code->is_null()) return 0;
  // The range is checked on the 64-bit value before get<int> narrows it, so for example 4294967296
  // is refused.
  if (!code->is_number_integer() || code->get<std::int64_t>() < std::numeric_limits<int>::min() ||
      code->get<std::int64_t>() > std::numeric_limits<int>::max()) {
    throw bridge::CommandError("exit code must be an integer");
  }
  return code->get<int>();
}

}  // namespace

std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) throw bridge::CommandError("cannot read the program's command line");
  const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each NUL ends one argument and the loop stops at the trailing NUL, so "a\0b\0" gives {"a",
  // "b"} with no empty last entry.
  while (start < raw.size()) {
    const auto end = raw.find('\0', start);
    arguments.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

void reexecute_self(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Flushed first because execv discards anything still buffered.
  std::cout.flush();
  std::cerr.flush();
  close_descriptors_on_exec();
  execv("/proc/self/exe", argv.data());
  throw bridge::CommandError(std::string("restarting the program failed: ") + std::strerror(errno));
}

void register_process_service(bridge::Dispatcher& dispatcher, ProcessControl control) {
  std::function<void(int)> exit = control.exit ? std::move(control.exit) : [](int code) { std::exit(code); };
  std::function<void()> restart =
      control.restart ? std::move(control.restart) : [] { reexecute_self(own_arguments()); };

  dispatcher.add("plugin:process|exit", [exit](const json& args, bridge::CallContext&) -> json {
    exit(exit_code(args));
    return nullptr;  // only reached when the supplied callback defers the exit
  });
  dispatcher.add("plugin:process|restart", [restart](const json&, bridge::CallContext&) -> json {
    restart();
    return nullptr;
  });
}

}  // namespace korvani::process
