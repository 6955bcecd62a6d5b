#include "services/sql/sql_text.hpp"

#include <cctype>

namespace korvani::sql {

std::size_t skip_blanks(std::string_view sql, std::size_t pos) {
  while (pos < sql.size()) {
    char c = sql[pos];
    if (std::isspace(static_cast<unsigned char>(c)) || c == ';') {
      ++pos;
    } else if (sql.substr(pos, 2) == "--") {
      auto end = sql.find('\n', pos);
      pos = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(pos, 2) == "/*") {
      // An unterminated block comment runs to the end of the text, as in SQLite.
      auto end = sql.find("*/", pos + 2);
      pos = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  return pos;
}

}  // namespace korvani::sql
