/*
 * Turns a "sqlite:" connection string from the page into either an in-memory marker or an absolute
 * database path kept inside the configuration folder. resolve_database runs the steps in order:
 * database_file_name splits off the scheme, check_stays_inside refuses absolute names and ".."
 * segments, find_config_dir gets and normalizes the folder, create_folder makes missing folders,
 * and resolve_inside follows symbolic links and refuses a real path that leaves the real folder.
 * Each failure is thrown as a bridge::CommandError that names the problem.
 */
#include "services/sql/connection_string.hpp"

#include <system_error>

#include "bridge/command_error.hpp"

namespace korvani::sql {
namespace {

using bridge::CommandError;

constexpr std::string_view kScheme = "sqlite";
constexpr std::string_view kMemory = ":memory:";

void check_stays_inside(const std::string& name) {
  if (name.empty()) throw CommandError("the database file name is empty");
  if (name.find('\0') != std::string::npos) {
    throw CommandError("the database file name must not contain a NUL character");
  }
  std::filesystem::path path(name);
  // Root names and root directories are checked as well as is_absolute, since a name can carry one
  // without being absolute, and operator/ would then not keep it under the folder.
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
    throw CommandError("the database file name must be relative to the configuration folder: " + name);
  }
  // Any ".." segment is refused, even one that would stay inside, e.g. "a/../b.db".
  for (const auto& segment : path) {
    if (segment == "..") {
      throw CommandError("the database file name must stay inside the configuration folder: " + name);
    }
  }
}

// The name has no ".." and is not absolute, but a symbolic link inside the folder (the file
// itself or a folder on the way) could still lead out of it.
// Answers the file's real path, which is what SQLite is given to open.
std::filesystem::path resolve_inside(const std::filesystem::path& file, const std::filesystem::path& dir,
                                     const std::string& name) {
  std::error_code error;
  const auto real_dir = std::filesystem::canonical(dir, error);
  if (error)
    throw CommandError("could not find the configuration folder " + dir.string() + ": " + error.message());
  auto real_file = std::filesystem::weakly_canonical(file, error);
  // A link whose target does not exist yet is left as it is by weakly_canonical, but opening the
  // database would create the target: follow such links by hand.
  for (int hops = 0;
       !error && hops < 40 && std::filesystem::is_symlink(std::filesystem::symlink_status(real_file));
       ++hops) {
    // A relative link target is taken from the link's own folder; the loop header stops after 40
    // hops, so a cycle of links ends with the last path reached.
    const auto target = std::filesystem::read_symlink(real_file, error);
    if (!error) {
      real_file = std::filesystem::weakly_canonical(
          target.is_absolute() ? target : real_file.parent_path() / target, error);
    }
  }
  if (error) throw CommandError("could not resolve the database file " + name + ": " + error.message());
  const auto relative = real_file.lexically_relative(real_dir);
  // lexically_relative gives an empty path when no relative path exists, and a first segment of
  // ".." when the file lies outside the folder.
  if (relative.empty() || *relative.begin() == "..") {
    throw CommandError("the database file must stay inside the configuration folder: " + name + " leads to " +
                       real_file.string());
  }
  return real_file;
}

std::filesystem::path find_config_dir(const std::function<std::filesystem::path()>& config_dir) {
  std::filesystem::path dir;
  try {
    // Exceptions from the callback are rethrown as CommandError, so callers see one error type.
    dir = config_dir();
  } catch (const std::exception& e) {
    throw CommandError(std::string("could not find the configuration folder: ") + e.what());
  }
  if (dir.empty()) throw CommandError("could not find the configuration folder");
  std::error_code error;
  auto absolute = std::filesystem::absolute(dir, error);
  if (error) {
    throw CommandError("could not find the configuration folder " + dir.string() + ": " + error.message());
  }
  // Normalized so that the parent_path comparison in resolve_database matches when the name has no
  // folder part.
  return absolute.lexically_normal();
}

void create_folder(const std::filesystem::path& dir, const char* what) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    throw CommandError(std::string("could not create the ") + what + " " + dir.string() + ": " +
                       error.message());
}

}  // namespace

std::string database_file_name(std::string_view connection_string) {
  // Splits at the first colon, so "sqlite:data/app.db" gives "data/app.db"; "sqlite:" gives an
  // empty name, which check_stays_inside refuses.
  auto colon = connection_string.find(':');
  if (colon == std::string_view::npos) {
    throw CommandError("invalid connection string: " + std::string(connection_string));
  }
  auto scheme = connection_string.substr(0, colon);
  if (scheme != kScheme) {
    throw CommandError("unsupported database kind \"" + std::string(scheme) + "\" in connection string: " +
                       std::string(connection_string) + " (only sqlite: is supported)");
  }
  return std::string(connection_string.substr(colon + 1));
}

DatabaseLocation resolve_database(std::string_view connection_string,
                                  const std::function<std::filesystem::path()>& config_dir) {
  auto name = database_file_name(connection_string);
  // An in-memory database returns before the configuration folder is looked up or created.
  if (name == kMemory) return {true, {}};
  check_stays_inside(name);
  auto dir = find_config_dir(config_dir);
  create_folder(dir, "configuration folder");
  auto file = dir / name;
  // Only a name with a folder part needs one more folder, e.g. "data/app.db" creates "data" inside
  // the configuration folder, while "app.db" does not.
  if (file.parent_path() != dir) create_folder(file.parent_path(), "database folder");
  return {false, resolve_inside(file, dir, name)};
}

}  // namespace korvani::sql
