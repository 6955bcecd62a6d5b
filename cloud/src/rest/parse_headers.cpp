/*
 * Reads the Prefer and Accept request headers and the columns=/on_conflict= name lists. Both
 * headers go through for_each_item, which splits on ',' and trims blanks and tabs around each item
 * before a lambda inspects it; parse_column_list instead uses the shared Cursor grammar and
 * rewraps its GrammarError as a parse failure naming the parameter.
 */
#include "rest/parse_headers.hpp"

#include "rest/api_error.hpp"
#include "rest/limits.hpp"
#include "rest/parse_text.hpp"

namespace korvani::cloud::rest {
namespace {

// Only blanks and tabs are removed; any other whitespace stays and makes the item fail to match.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

template <typename Visit>
void for_each_item(std::string_view header, Visit visit) {
  // A trailing comma ends the loop with nothing more to visit, while ",a" or "a,,b" passes an
  // empty item, which no caller matches.
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    visit(trim(header.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
}

}  // namespace

Preferences parse_prefer(std::string_view header) {
  Preferences prefs;
  // Items are compared exactly and case-sensitively, unknown ones fall through, and a later item
  // overrides an earlier one: "return=minimal,return=representation" gives Representation.
  for_each_item(header, [&](std::string_view item) {
    if (item == "return=representation") prefs.return_pref = ReturnPreference::Representation;
    if (item == "return=minimal" || item == "return=headers-only")
      prefs.return_pref = ReturnPreference::Minimal;
    if (item == "count=exact" || item == "count=planned" || item == "count=estimated")
      prefs.count_exact = true;
    if (item == "resolution=merge-duplicates") prefs.resolution = Resolution::MergeDuplicates;
    if (item == "resolution=ignore-duplicates") prefs.resolution = Resolution::IgnoreDuplicates;
    if (item == "missing=default") prefs.missing_default = true;
  });
  return prefs;
}

MediaChoice parse_accept(std::string_view header) {
  // A missing or blank Accept header gets the default choice without any check.
  if (trim(header).empty()) return MediaChoice{};
  bool json = false;
  bool single = false;
  bool single_strip = false;
  bool array_strip = false;
  for_each_item(header, [&](std::string_view item) {
    const std::size_t semicolon = item.find(';');
    const std::string_view type = trim(item.substr(0, semicolon));
    // nulls=stripped only counts when the item has parameters; any other parameter, such as q=, is
    // ignored.
    const bool stripped =
        semicolon != std::string_view::npos && item.find("nulls=stripped") != std::string_view::npos;
    if (type == "application/vnd.pgrst.object+json" || type == "application/vnd.pgrst.object") {
      single = true;
      single_strip = single_strip || stripped;
    }
    if (type == "application/json" || type == "application/vnd.pgrst.array+json" || type == "application/*" ||
        type == "*/*") {
      json = true;
      // Array stripping follows only the explicit array type: "application/json;nulls=stripped"
      // keeps nulls.
      array_strip = array_strip || (stripped && type == "application/vnd.pgrst.array+json");
    }
  });
  // An object type anywhere in the list wins over array forms whatever the order, so
  // "application/json, application/vnd.pgrst.object+json" yields an object.
  if (single) return MediaChoice{true, single_strip};
  if (json) return MediaChoice{false, array_strip};
  throw ApiException(errors::unacceptable_media_type(std::string(header)));
}

std::vector<std::string> parse_column_list(std::string_view parameter, std::string_view text) {
  std::vector<std::string> names;
  try {
    Cursor cursor(text);
    do {
      // Checked before each name, allowing kMaxSelectItems names; blanks are not skipped, so "a,
      // b" fails at the blank, as do an empty text and a trailing comma.
      if (names.size() >= limits::kMaxSelectItems) cursor.fail("too many columns");
      names.push_back(cursor.identifier());
    } while (cursor.accept(','));
    cursor.expect_end();
  } catch (const GrammarError& e) {
    throw ApiException(
        errors::parse_failure(std::string(parameter) + " parameter", std::string(text), e.what()));
  }
  return names;
}

}  // namespace korvani::cloud::rest
