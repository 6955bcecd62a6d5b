#pragma once

#include <string>
#include <vector>

namespace korvani::cloud::db {

struct SqlFile {
  std::string name;  // file name, e.g. "0001_roles.sql"
  std::string sql;
};

// The platform schema of cloud/bootstrap/*.sql, compiled in, in file-name order.
const std::vector<SqlFile>& bootstrap_sql_files();

}  // namespace korvani::cloud::db
