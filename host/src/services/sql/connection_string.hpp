#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace korvani::sql {

// Where a connection string points.
struct DatabaseLocation {
  bool in_memory = false;      // "sqlite::memory:": a private database that lives in RAM
  std::filesystem::path file;  // absolute path of the database file otherwise
};

// Checks "sqlite:" + file name and returns the file name. Throws bridge::CommandError.
//
// Safety rule: the file name comes from the page, so it must not reach outside the
// configuration folder. Absolute names and ".." segments are refused; nothing else
// in the name is interpreted (the joined path is absolute, so SQLite never reads it
// as a "file:" URI).
std::string database_file_name(std::string_view connection_string);

// Resolves the connection string against the configuration folder returned by
// `config_dir`, creating the folder (and the file's parent folders inside it) when missing.
// Throws bridge::CommandError.
DatabaseLocation resolve_database(std::string_view connection_string,
                                  const std::function<std::filesystem::path()>& config_dir);

}  // namespace korvani::sql
