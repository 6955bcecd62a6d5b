/*
 * Derives a restricted file name from a download URL, saves installer bytes into an owner-only
 * folder and launches the saved program as a detached child. write_installer creates the folder
 * and limits it to its owner. It then writes a mkstemp file, syncs it, marks it owner-executable
 * and renames it over the target. TempFile removes the partial file if anything throws before
 * keep(). spawn_detached starts the program with posix_spawn in a new session and reaps it on a
 * detached thread.
 */
#include "services/updater/installer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "services/updater/update_error.hpp"

extern char** environ;

namespace korvani::updater {
namespace {

// The input is cut to this many characters before substitution, and substitution keeps the length,
// so a sanitised name never exceeds 100 characters.
constexpr std::size_t kMaxFileName = 100;

bool is_safe_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

std::string sanitise(std::string_view name) {
  std::string out;
  // Each disallowed character becomes one underscore rather than being dropped, so "a b/c" turns
  // into "a_b_c" and no path separator survives.
  for (char c : name.substr(0, kMaxFileName)) out += is_safe_char(c) ? c : '_';
  return out;
}

[[noreturn]] void save_failed(const std::string& what, int error) {
  throw UpdateError("could not save the installer: " + what + ": " + std::strerror(error));
}

// write may store fewer bytes than asked, so the loop advances by n and retries after EINTR until
// the span is empty.
void write_all(int fd, std::span<const unsigned char> bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      save_failed(path, errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

// Closes and removes the temporary file unless the write completed.
class TempFile {
 public:
  // mkstemp replaces the trailing XXXXXX in place, which is why the pattern is copied into path_
  // and its buffer is passed.
  explicit TempFile(std::string pattern) : path_(std::move(pattern)) {
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) save_failed(path_, errno);
  }
  // keep() is only called after the rename, once the temporary name no longer exists, so every
  // earlier throw leaves nothing behind.
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // fd_ is cleared before closing so the destructor cannot close again, even when close fails and
  // save_failed throws.
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) save_failed(path_, errno);
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace

std::string installer_file_name(std::string_view url, std::string_view version) {
  auto path = url.substr(0, url.find_first_of("?#"));
  // With a scheme, everything up to the first slash after "://" is dropped as the host; a URL
  // without a path leaves an empty view and gets the version-based name.
  if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  // With no slash, find_last_of gives npos, which wraps to 0 when 1 is added, so the whole path is
  // used.
  auto name = sanitise(path.substr(path.find_last_of('/') + 1));
  // A leading dot is refused, which rules out hidden names and keeps clear of the
  // ".<name>.partial-" temporaries.
  if (name.empty() || name.front() == '.')
    name = sanitise("korvani-trade-" + std::string(version) + "-installer");
  return name;
}

std::filesystem::path write_installer(std::span<const unsigned char> bytes, const std::filesystem::path& dir,
                                      const std::string& file_name) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw UpdateError("could not save the installer: " + dir.string() + ": " + ec.message());
  // The folder holds programs about to run; nobody else may place files in it.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  if (ec) throw UpdateError("could not save the installer: " + dir.string() + ": " + ec.message());

  const auto target = dir / file_name;
  // The temporary file sits in the same folder so that the rename stays on one file system and
  // replaces the target in one step.
  TempFile temp((dir / ("." + file_name + ".partial-XXXXXX")).string());
  write_all(temp.fd(), bytes, temp.path());
  // Syncing before the rename keeps the target name from ever pointing at contents not yet on
  // disk.
  if (::fsync(temp.fd()) != 0) save_failed(temp.path(), errno);
  if (::fchmod(temp.fd(), S_IRWXU) != 0) save_failed(temp.path(), errno);
  temp.close();
  if (::rename(temp.path().c_str(), target.c_str()) != 0) save_failed(target.string(), errno);
  temp.keep();
  return target;
}

void spawn_detached(const InstallerLaunch& launch) {
  const std::string program = launch.program.string();
  std::vector<char*> argv;
  // The const_casts only satisfy posix_spawn's char* array; the strings stay owned by program and
  // launch, and those outlive the spawn call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : launch.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_init(&actions);
  // Only standard input is redirected; standard output and error are inherited from this process.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  pid_t pid = 0;
  // posix_spawn does no PATH search, so program must be a path, and it returns the error number
  // instead of setting errno, hence strerror(rc).
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw UpdateError("could not start the installer " + program + ": " + std::strerror(rc));

  std::clog << "[updater] started installer " << program << " (pid " << pid << ")\n";
  // Reap the installer when it ends so it does not linger as a zombie while we run.
  std::thread([pid] {
    int status = 0;
    // The wait is retried only on EINTR, and the exit status is read and then ignored.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace korvani::updater
