/*
 * Provides the Cursor that every parameter parser walks over one value, plus the identifier
 * character rules. Failures throw GrammarError carrying a 1-based position, which each parser's
 * try block rewraps for its own parameter.
 */
#include "rest/parse_text.hpp"

#include "rest/limits.hpp"

namespace korvani::cloud::rest {

bool is_identifier_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Every byte from 0x80 up passes, so UTF-8 names are accepted byte by byte without decoding.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         u >= 0x80;
}

bool is_plain_identifier(std::string_view text) {
  if (text.empty() || text.size() > limits::kMaxIdentifierBytes) return false;
  for (char c : text) {
    if (!is_identifier_char(c)) return false;
  }
  return true;
}

bool Cursor::accept(char c) {
  // done() is needed because peek returns '\0' at the end; without it accept('\0') would step past
  // the text.
  if (peek() != c || done()) return false;
  ++pos_;
  return true;
}

bool Cursor::accept(std::string_view word) {
  if (rest().substr(0, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

void Cursor::expect(char c) {
  if (!accept(c)) fail(std::string("expected \"") + c + "\"");
}

void Cursor::expect_end() {
  if (!done()) fail("unexpected \"" + std::string(rest().substr(0, 20)) + "\"");
}

std::string Cursor::identifier() {
  std::string name;
  if (accept('"')) {
    // A quoted name has no escapes and may hold ',', '.' or blanks; a missing closing quote fails
    // in expect.
    while (!done() && peek() != '"') {
      name += peek();
      advance();
    }
    expect('"');
  } else {
    while (!done() && is_identifier_char(peek())) {
      name += peek();
      advance();
    }
  }
  if (name.empty()) fail("expected a column name");
  // The limit is in bytes, so a name of 32 two-byte characters (64 bytes) fails.
  if (name.size() > limits::kMaxIdentifierBytes) fail("name longer than 63 bytes");
  return name;
}

std::string Cursor::quoted() {
  expect('"');
  std::string value;
  while (!done() && peek() != '"') {
    // A backslash makes the next character literal; a backslash at the very end stops the loop,
    // and the missing closing quote then fails.
    if (peek() == '\\') {
      advance();
      if (done()) break;
    }
    value += peek();
    advance();
  }
  expect('"');
  return value;
}

void Cursor::fail(const std::string& what) const {
  // pos_ + 1 makes positions 1-based: a failure on the first character reports position 1.
  throw GrammarError(what + " at position " + std::to_string(pos_ + 1));
}

}  // namespace korvani::cloud::rest
