#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvani::cloud::rest {

// A grammar violation inside one parameter; the parameter's parser turns it into PGRST100.
class GrammarError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reading position over one parameter value, shared by the small parsers of the query grammar.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[pos_]; }
  std::size_t position() const { return pos_; }
  std::string_view rest() const { return text_.substr(pos_); }
  void advance(std::size_t n = 1) { pos_ += n; }

  // Consumes `c` when it is next.
  bool accept(char c);
  // Consumes `word` when it is next.
  bool accept(std::string_view word);
  void expect(char c);
  void expect_end();

  // A column or function name: letters, digits, '_', '$' and non-ASCII letters, or a double-quoted
  // name ("my col"). Examples: `businessId`, `client_transaction_id`, `"unit price"`.
  std::string identifier();

  // A double-quoted value with backslash escapes: `"a,b"` → a,b; `"say \"hi\""` → say "hi".
  std::string quoted();

  [[noreturn]] void fail(const std::string& what) const;

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_identifier_char(char c);
// A non-empty name of identifier characters, at most 63 bytes: "products", "businessId".
bool is_plain_identifier(std::string_view text);

}  // namespace korvani::cloud::rest
