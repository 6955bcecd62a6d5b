// korvani-embed-assets <directory> <output.cpp> <function>
//
// Compiles a built front end into C++: every file under <directory> becomes one Brotli-compressed
// entry keyed by "/" + its relative path, and the SHA-256 of every inline script of every .html
// page is recorded. The output defines `const korvani::assets::AssetTable& <function>()`.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::string raw;
  std::string compressed;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return std::move(content).str();
}

std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  return files;
}

std::string key_for(const fs::path& root, const fs::path& file) {
  return "/" + fs::relative(file, root).generic_string();
}

bool is_html(std::string_view key) { return key.ends_with(".html"); }

std::string brotli_compress(std::string_view raw, bool text) {
  constexpr int kQuality = 11;
  constexpr int kWindowBits = 24;
  std::size_t capacity = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(raw.size()), 16);
  if (BrotliEncoderMaxCompressedSize(raw.size()) == 0 && !raw.empty()) {
    throw std::runtime_error("file is too large to compress");
  }
  std::string out(capacity, '\0');
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(kQuality, kWindowBits, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

bool is_text(std::string_view key) {
  for (std::string_view suffix : {".html", ".js", ".css", ".json", ".txt", ".svg", ".map"}) {
    if (key.ends_with(suffix)) return true;
  }
  return false;
}

// --- Inline scripts -------------------------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool iequals_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
  }
  return true;
}

// True when a tag named `name` (lower case) starts at `pos`, which points just past "<" or "</".
bool tag_at(std::string_view html, std::size_t pos, std::string_view name) {
  if (!iequals_at(html, pos, name)) return false;
  std::size_t after = pos + name.size();
  return after == html.size() || is_space(html[after]) || html[after] == '/' || html[after] == '>';
}

struct OpenTag {
  std::size_t content_start;  // just past the closing ">"
  bool has_src;
};

// Reads the attributes of a start tag from `pos` (just past the tag name) up to its ">".
// Quoted values may contain ">" and whitespace; returns nothing when the tag never closes.
std::optional<OpenTag> read_start_tag(std::string_view html, std::size_t pos) {
  bool has_src = false;
  while (true) {
    while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) return std::nullopt;
    if (html[pos] == '>') return OpenTag{pos + 1, has_src};

    std::size_t name_start = pos++;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '/' && html[pos] != '>' &&
           html[pos] != '=') {
      ++pos;
    }
    std::string_view name = html.substr(name_start, pos - name_start);
    if (name.size() == 3 && iequals_at(name, 0, "src")) has_src = true;

    std::size_t look = pos;
    while (look < html.size() && is_space(html[look])) ++look;
    if (look >= html.size() || html[look] != '=') continue;
    pos = look + 1;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
      std::size_t close = html.find(html[pos], pos + 1);
      if (close == std::string_view::npos) return std::nullopt;
      pos = close + 1;
    } else {
      while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
    }
  }
}

// Script text ends at the first "</script" followed by a space, "/" or ">", whatever its case.
std::size_t script_end(std::string_view html, std::size_t from) {
  for (std::size_t lt = html.find("</", from); lt != std::string_view::npos; lt = html.find("</", lt + 1)) {
    if (tag_at(html, lt + 2, "script")) return lt;
  }
  return html.size();
}

// The exact text of every <script> element without a src attribute; scripts inside comments
// are not scripts.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t pos = 0;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    if (html.substr(pos).starts_with("<!--")) {
      std::size_t end = html.find("-->", pos + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    if (!tag_at(html, pos + 1, "script")) {
      ++pos;
      continue;
    }
    std::optional<OpenTag> tag = read_start_tag(html, pos + 1 + 6);
    if (!tag) break;
    std::size_t end = script_end(html, tag->content_start);
    if (!tag->has_src) scripts.push_back(html.substr(tag->content_start, end - tag->content_start));
    pos = end;
    if (pos < html.size()) pos += 2;
  }
  return scripts;
}

std::string script_hash(std::string_view script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

// --- Output ---------------------------------------------------------------------------------

// Printable characters stay as they are; everything else becomes a three-digit octal escape,
// which (unlike a hex escape) can never swallow the character that follows. "?" is escaped so
// no trigraph can form.
void write_literal_bytes(std::ostream& out, std::string_view bytes) {
  static const char* const kOctal = "01234567";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.put(c);
    } else {
      out.put('\\');
      out.put(kOctal[(byte >> 6) & 7]);
      out.put(kOctal[(byte >> 3) & 7]);
      out.put(kOctal[byte & 7]);
    }
  }
}

void write_string_view(std::ostream& out, std::string_view text) {
  out << "std::string_view{\"";
  write_literal_bytes(out, text);
  out << "\", " << text.size() << "}";
}

void write_data_array(std::ostream& out, std::size_t index, std::string_view bytes) {
  constexpr std::size_t kBytesPerLine = 96;
  // The literal's terminating NUL needs the extra element; the entry records the real size.
  out << "const unsigned char kData" << index << "[" << bytes.size() + 1 << "] =";
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
    out << "\n    \"";
    write_literal_bytes(out, bytes.substr(at, kBytesPerLine));
    out << '"';
  }
  if (bytes.empty()) out << " \"\"";
  out << ";\n";
}

void write_source(std::ostream& out, const std::vector<Entry>& entries, const std::set<std::string>& hashes,
                  const std::string& function) {
  out << "// Generated by korvani-embed-assets. Do not edit.\n"
         "#include \"assets/asset_table.hpp\"\n\n"
         "#if defined(__clang__)\n#pragma clang diagnostic ignored \"-Woverlength-strings\"\n#endif\n\n"
         "namespace korvani::assets {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) write_data_array(out, i, entries[i].compressed);

  if (!entries.empty()) {
    out << "\nconstexpr Asset kEntries[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out << "    {";
      write_string_view(out, entries[i].key);
      out << ", kData" << i << ", " << entries[i].compressed.size() << "},\n";
    }
    out << "};\n";
  }
  if (!hashes.empty()) {
    out << "\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const std::string& hash : hashes) {
      out << "    ";
      write_string_view(out, hash);
      out << ",\n";
    }
    out << "};\n";
  }
  out << "\nconstexpr AssetTable kTable{" << (entries.empty() ? "{}" : "kEntries") << ", "
      << (hashes.empty() ? "{}" : "kScriptHashes") << "};\n\n"
      << "}  // namespace\n\nconst AssetTable& " << function << "() { return kTable; }\n\n"
      << "}  // namespace korvani::assets\n";
}

// Written beside the target and renamed into place, so a failed run never leaves a partial file
// that the build would take as up to date.
void write_atomically(const fs::path& target, const std::string& content) {
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + temporary.string());
    out << content;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, target);
}

// Quality 11 is slow (about a megabyte a second), so files are compressed on every core.
// Each entry is written by one worker only, which keeps the output identical from run to run.
void compress_all(std::vector<Entry>& entries) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto work = [&] {
    for (std::size_t i = next++; i < entries.size(); i = next++) {
      try {
        entries[i].compressed = brotli_compress(entries[i].raw, is_text(entries[i].key));
        std::string().swap(entries[i].raw);
      } catch (...) {
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < std::min(workers, entries.size()); ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

bool is_identifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

int run(const fs::path& root, const fs::path& output, const std::string& function) {
  if (!is_identifier(function))
    throw std::runtime_error("function name is not a C++ identifier: " + function);
  if (!fs::is_directory(root)) throw std::runtime_error(root.string() + " is not a directory");
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");

  std::vector<Entry> entries;
  std::set<std::string> hashes;
  std::size_t raw_total = 0;
  for (const fs::path& file : files_under(root)) {
    Entry entry{key_for(root, file), read_file(file), {}};
    if (is_html(entry.key)) {
      for (std::string_view script : inline_scripts(entry.raw)) hashes.insert(script_hash(script));
    }
    raw_total += entry.raw.size();
    entries.push_back(std::move(entry));
  }
  // Lookups compare keys bytewise, which is also how std::string orders them.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  compress_all(entries);
  std::size_t compressed_total = 0;
  for (const Entry& entry : entries) compressed_total += entry.compressed.size();

  std::ostringstream source;
  write_source(source, entries, hashes, function);
  write_atomically(output, source.str());
  std::cout << "korvani-embed-assets: " << entries.size() << " entries, " << raw_total << " bytes raw, "
            << compressed_total << " bytes compressed, " << hashes.size() << " inline-script hashes -> "
            << output.string() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: korvani-embed-assets <directory> <output.cpp> <function>\n";
    return 2;
  }
  try {
    return run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "korvani-embed-assets: " << e.what() << '\n';
    return 1;
  }
}
