#pragma once

// Real minisign key pairs and signatures, made with the minisign program during the
// test run, and temporary folders to hold them.

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvani::updater::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvani-updater-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline bool minisign_available() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

inline void run(const std::string& command) {
  if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("command failed: " + command);
  }
}

// A key pair without a password, kept in its own temporary folder.
class MinisignKey {
 public:
  MinisignKey() { run("minisign -G -W -p '" + pub().string() + "' -s '" + sec().string() + "'"); }

  // The public-key file as the build setting holds it: Base64 of the whole file.
  std::string pubkey_setting() const { return base64(pubkey_file()); }
  std::string pubkey_file() const { return read_file(pub()); }

  // The .minisig text of `content`, prehashed or in the legacy format.
  std::string signature_file(const std::string& content, bool legacy) const {
    const auto data = dir_.path() / "data";
    const auto sig = dir_.path() / "data.minisig";
    write_file(data, content);
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + sec().string() + "' -x '" +
        sig.string() + "' -m '" + data.string() + "'");
    return read_file(sig);
  }

  // The manifest's `signature` field: Base64 of the whole .minisig file.
  std::string signature(const std::string& content, bool legacy = false) const {
    return base64(signature_file(content, legacy));
  }

 private:
  std::filesystem::path pub() const { return dir_.path() / "key.pub"; }
  std::filesystem::path sec() const { return dir_.path() / "key.sec"; }

  TempDir dir_;
};

}  // namespace korvani::updater::testing
