// Feeds arbitrary request paths to the asset server over the fixture site. Besides memory and
// undefined-behaviour faults it checks that every answer is a file of the table: the fixture has a
// root page, so no path may miss, and no path may produce bytes the table does not hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"
#include "assets/brotli_decode.hpp"

namespace korvani::assets {
const AssetTable& fixture_assets();
}

namespace {

using korvani::assets::AssetTable;

const std::set<std::string>& table_contents(const AssetTable& table) {
  static const std::set<std::string> contents = [&] {
    std::set<std::string> all;
    for (const auto& asset : table.entries)
      all.insert(korvani::assets::brotli_decode(asset.data, asset.size));
    return all;
  }();
  return contents;
}

bool known_content_type(std::string_view type) {
  static const std::set<std::string_view> kTypes = {"text/html",
                                                    "text/javascript",
                                                    "text/css",
                                                    "application/json",
                                                    "text/plain",
                                                    "image/png",
                                                    "image/vnd.microsoft.icon",
                                                    "application/octet-stream"};
  return kTypes.contains(type);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const AssetTable& table = korvani::assets::fixture_assets();
  std::string_view path(reinterpret_cast<const char*>(data), size);
  korvani::assets::Response response = korvani::assets::serve(table, path);
  if (response.status != 200) fail("a request missed although the table has a root page");
  if (!known_content_type(response.content_type)) fail("unexpected content type");
  if (!table_contents(table).contains(response.body)) fail("served bytes that are not a file of the table");
  return 0;
}
