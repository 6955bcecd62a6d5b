/*
 * Tests the asset table generated from the fixture site, the serve function and the embedding
 * tool. Expected bodies are read back from the fixture sources with site_file and compared with
 * what serve decompresses. Hand-built tables with entries compressed here cover the not-found,
 * damaged and high-ratio paths. The tool test runs the built korvani-embed-assets program through
 * the shell when it is found near this test program, and skips otherwise.
 */
#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/asset_table.hpp"

namespace korvani::assets {

// Generated from host/tests/fixtures/site by korvani-embed-assets.
const AssetTable& fixture_assets();

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The sources the fixture table was generated from; CMake compiles this file by its absolute path.
const fs::path kSiteDir = KORVANI_TEST_FIXTURE_SITE;

// Keys start with "/". The slash is dropped so the key joins kSiteDir as a relative path; an
// absolute path would replace kSiteDir entirely.
std::string site_file(const std::string& key) {
  std::ifstream in(kSiteDir / key.substr(1), std::ios::binary);
  if (!in) throw std::runtime_error("fixture file missing: " + key);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The buffer is sized from the encoder's worst-case bound plus a margin, then shrunk to the size
// the encoder reports. The first two arguments are the encoder's quality and window-size exponent.
std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("compression failed");
  }
  out.resize(size);
  return out;
}

// The Asset points into `compressed` rather than holding its own bytes, so the string must outlive
// every table built from the entry.
Asset entry(std::string_view key, const std::string& compressed) {
  return Asset{key, reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size()};
}

// --- The generated table -------------------------------------------------------------------

TEST(AssetTable, HoldsEveryFixtureFileUnderItsAbsolutePathInLookupOrder) {
  // The whole list is compared in order, so a missing, extra or misplaced key fails the test.
  std::vector<std::string> keys;
  for (const Asset& asset : fixture_assets().entries) keys.emplace_back(asset.key);
  EXPECT_THAT(keys, ElementsAre("/about.html", "/app.css", "/assets/app.js", "/dashboard/index.txt",
                                "/favicon.ico", "/index.html", "/inventory/index.html", "/logo.png",
                                "/manifest.json", "/my file.txt", "/notes.md"));
}

TEST(AssetTable, FindMatchesWholeKeysOnly) {
  const AssetTable& table = fixture_assets();
  // Each key must find its own entry, compared by address, not merely an entry with an equal key.
  for (const Asset& asset : table.entries) EXPECT_EQ(find(table, asset.key), &asset) << asset.key;
  // Near misses: a missing extension, no leading slash, other case, a trailing slash, the bare
  // root, an empty key, a NUL kept by the explicit length 12, an unknown name and a byte above
  // 0x7f.
  for (std::string_view missing :
       std::vector<std::string_view>{"/about", "about.html", "/About.html", "/about.html/", "/", "",
                                     std::string_view("/about.html\0", 12), "/zzz", "/\xff"}) {
    EXPECT_EQ(find(table, missing), nullptr) << missing;
  }
}

// Expected values were computed outside this code base with
//   printf '%s' '<script text>' | openssl dgst -sha256 -binary | base64
// for the two distinct inline scripts of the fixture pages. The external script, the script in
// an HTML comment and the repeat of the first script in about.html add nothing.
TEST(AssetTable, RecordsEachDistinctInlineScriptHashOnce) {
  EXPECT_THAT(fixture_assets().script_hashes,
              ElementsAre("'sha256-NA1Kr0kqOtxIwIjAWkdREilNZLcN9ZFywOW/ioZlTCI='",
                          "'sha256-koov2q+qMFJ8oHRGfRnfKhBA/BkhCOHaDJjbyTMxf1Q='"));
}

// --- Serving -------------------------------------------------------------------------------

struct ServeCase {
  std::string request;
  std::string served_key;
  std::string content_type;
};

// Requests longer than 40 characters are shortened, so the 100000-character cases keep test names
// and failure output readable.
void PrintTo(const ServeCase& c, std::ostream* out) {
  std::string shown = c.request.size() > 40 ? c.request.substr(0, 40) + "..." : c.request;
  *out << ::testing::PrintToString(shown) << " -> " << c.served_key;
}

class AssetServe : public ::testing::TestWithParam<ServeCase> {};

// Every case must succeed with the right type and the exact bytes of the fixture file that the
// request resolves to.
TEST_P(AssetServe, AnswersWithTheDecompressedFileAndItsType) {
  const ServeCase& c = GetParam();
  Response response = serve(fixture_assets(), c.request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, c.content_type);
  EXPECT_EQ(response.body, site_file(c.served_key));
}

// An empty request and "index.html" without a slash both serve the root page. Directory routes map
// to their index.html, and routes without an extension map to "<route>.html". Query and fragment
// are cut before lookup, and escapes are decoded, so "%20" becomes a space. "/dashboard" shows
// that only an index.html counts as a directory page.
INSTANTIATE_TEST_SUITE_P(
    Routes, AssetServe,
    ::testing::Values(ServeCase{"", "/index.html", "text/html"}, ServeCase{"/", "/index.html", "text/html"},
                      ServeCase{"index.html", "/index.html", "text/html"},
                      ServeCase{"/inventory", "/inventory/index.html", "text/html"},
                      ServeCase{"/inventory/", "/inventory/index.html", "text/html"},
                      ServeCase{"/about", "/about.html", "text/html"},
                      ServeCase{"/about/", "/about.html", "text/html"},
                      ServeCase{"/dashboard/index.txt", "/dashboard/index.txt", "text/plain"},
                      ServeCase{"/my%20file.txt", "/my file.txt", "text/plain"},
                      ServeCase{"/assets/app.js?v=3#top", "/assets/app.js", "text/javascript"},
                      ServeCase{"/about#team", "/about.html", "text/html"},
                      // Routes without a page of their own, even ones that look like files.
                      ServeCase{"/sales/history", "/index.html", "text/html"},
                      ServeCase{"/assets/missing.js", "/index.html", "text/html"},
                      ServeCase{"/dashboard", "/index.html", "text/html"}));

// Types follow the file extension; an extension without a known type gets
// application/octet-stream.
INSTANTIATE_TEST_SUITE_P(ContentTypes, AssetServe,
                         ::testing::Values(ServeCase{"/app.css", "/app.css", "text/css"},
                                           ServeCase{"/manifest.json", "/manifest.json", "application/json"},
                                           ServeCase{"/logo.png", "/logo.png", "image/png"},
                                           ServeCase{"/favicon.ico", "/favicon.ico",
                                                     "image/vnd.microsoft.icon"},
                                           ServeCase{"/notes.md", "/notes.md", "application/octet-stream"}));

// Nothing outside the table can be named, so hostile paths must land on a key verbatim or fall
// back to the root page; in particular no "..", encoded separator or NUL may reach another page.
INSTANTIATE_TEST_SUITE_P(
    HostilePaths, AssetServe,
    ::testing::Values(ServeCase{"/inventory/../about.html", "/index.html", "text/html"},
                      ServeCase{"/%2e%2e/about.html", "/index.html", "text/html"},
                      ServeCase{"/../../etc/passwd", "/index.html", "text/html"},
                      ServeCase{"/about.html%00.png", "/index.html", "text/html"},
                      ServeCase{"/app.css%00", "/index.html", "text/html"},
                      ServeCase{"/app.css%23x", "/index.html", "text/html"},
                      ServeCase{"/%252e%252e/app.css", "/index.html", "text/html"},
                      ServeCase{"/assets%2fapp.js", "/assets/app.js", "text/javascript"},
                      ServeCase{"/my%2", "/index.html", "text/html"},
                      ServeCase{"/%", "/index.html", "text/html"},
                      ServeCase{"/%zz%4g", "/index.html", "text/html"},
                      ServeCase{"/\xff\xfe%ff", "/index.html", "text/html"},
                      ServeCase{"//", "/index.html", "text/html"},
                      ServeCase{std::string("/app.css\0x", 10), "/index.html", "text/html"},
                      ServeCase{"/" + std::string(100000, 'a'), "/index.html", "text/html"},
                      ServeCase{std::string(50000, '%'), "/index.html", "text/html"}));

// Without a root page the fallback has nothing to serve, so misses become 404s naming the decoded
// path, and an empty request reports /index.html.
TEST(AssetServeErrors, WithoutARootPageUnknownPathsAreNotFound) {
  const AssetTable empty{};
  for (auto [request, message] :
       std::vector<std::pair<std::string, std::string>>{{"/sales", "asset not found: /sales"},
                                                        {"", "asset not found: /index.html"},
                                                        {"/a%20b/", "asset not found: /a b"}}) {
    Response response = serve(empty, request);
    EXPECT_EQ(response.status, 404) << request;
    EXPECT_EQ(response.body, message);
    // The path comes from the request; it must never be rendered as markup.
    EXPECT_THAT(response.content_type, HasSubstr("text/plain"));
  }

  // A table with pages but no /index.html still serves exact routes, and only unknown ones fail.
  std::string page = compress("<p>other</p>");
  const Asset entries[] = {entry("/other.html", page)};
  const AssetTable no_root{entries, {}};
  EXPECT_EQ(serve(no_root, "/other").status, 200);
  EXPECT_EQ(serve(no_root, "/else").status, 404);
}

// Three kinds of damage: a stream one byte short, a valid stream followed by extra bytes, and
// bytes that are no stream at all. "/" must name "/index.html", the key it resolves to.
TEST(AssetServeErrors, DamagedEntriesAreServerErrorsNamingTheFile) {
  const Asset& real = *find(fixture_assets(), "/index.html");
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01};
  std::string with_trailer(reinterpret_cast<const char*>(real.data), real.size);
  with_trailer += "xx";
  const Asset entries[] = {
      {"/index.html", real.data, real.size - 1},  // truncated
      {"/trailer.html", reinterpret_cast<const unsigned char*>(with_trailer.data()), with_trailer.size()},
      {"/z.js", garbage, sizeof garbage},
  };
  const AssetTable damaged{entries, {}};
  for (std::string request : {"/", "/trailer.html", "/z.js"}) {
    Response response = serve(damaged, request);
    EXPECT_EQ(response.status, 500) << request;
    EXPECT_THAT(response.body, HasSubstr(request == "/" ? "/index.html" : request));
  }
}

// Highly compressible content expands far beyond the first output guess, so the decoder must
// grow its buffer several times and still return every byte.
TEST(AssetServeErrors, LargeExpansionRatiosDecodeCompletely) {
  // About 3 MiB built from seven repeating rows. The assertion below requires better than 100:1
  // compression, so decoding must expand far past any first size guess.
  std::string raw;
  for (int i = 0; raw.size() < (3u << 20); ++i)
    raw += "row " + std::to_string(i % 7) + " of the stock list\n";
  std::string compressed = compress(raw);
  ASSERT_LT(compressed.size() * 100, raw.size());
  const Asset entries[] = {entry("/index.txt", compressed)};
  Response response = serve(AssetTable{entries, {}}, "/index.txt");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, raw);
}

// --- The embedding tool ---------------------------------------------------------------------

// The tool is built beside the host's targets, one folder above this test program.
fs::path embed_tool() {
  // /proc/self/exe names this test binary. The folder above it is searched first, then its own
  // folder; an empty path means the tool was not found.
  fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  for (const fs::path& dir : {here.parent_path(), here}) {
    if (fs::exists(dir / "korvani-embed-assets")) return dir / "korvani-embed-assets";
  }
  return {};
}

// Works in a folder named after the process id, so parallel runs do not collide, and removes it
// before and after.
TEST(EmbedAssetsTool, EmptyDirectoryGivesAnEmptyTableAndMissingDirectoryFails) {
  fs::path tool = embed_tool();
  if (tool.empty()) GTEST_SKIP() << "korvani-embed-assets is not built next to this test";
  fs::path work = fs::temp_directory_path() / ("korvani-embed-test-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "empty");

  std::string empty_run = tool.string() + " " + (work / "empty").string() + " " +
                          (work / "empty.cpp").string() + " empty_assets >/dev/null";
  // The tool takes the source folder, the output file and the accessor's name, which reappears as
  // a function in the generated source.
  EXPECT_EQ(std::system(empty_run.c_str()), 0);
  std::ifstream generated(work / "empty.cpp");
  std::string source((std::istreambuf_iterator<char>(generated)), {});
  EXPECT_THAT(source, HasSubstr("const AssetTable& empty_assets()"));

  std::string missing_run = tool.string() + " " + (work / "missing").string() + " " +
                            (work / "missing.cpp").string() + " missing_assets 2>/dev/null";
  // A missing source folder must fail without leaving an output file behind.
  EXPECT_NE(std::system(missing_run.c_str()), 0);
  EXPECT_FALSE(fs::exists(work / "missing.cpp"));
  fs::remove_all(work);
}

}  // namespace
}  // namespace korvani::assets
