/*
 * Tests command-line parsing and finalize. parse feeds a std::map as the environment lookup.
 * complete_args holds every setting required outside development, without drops one flag with its
 * value, and finalize_error turns finalize's ConfigError into text. The cases cover refusal when a
 * required setting is missing, values rejected at finalize or at parse time, precedence of flags
 * over environment over defaults, IPv6 listen addresses with the derived public URL, and
 * development secrets generated once and kept in a file.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace korvani::cloud::config {
namespace {

using Env = std::map<std::string, std::string>;

CommandLine parse(const std::vector<std::string>& args, const Env& env = {}) {
  // Names absent from the map come back as nullopt, so the parser sees them as unset.
  return parse_command_line(args, [&](const std::string& name) -> std::optional<std::string> {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  });
}

// 40 characters clears the 32-character minimum that RejectsUnsafeOrMalformedValues expects.
const std::string kSecret(40, 's');

std::vector<std::string> complete_args() {
  return {"--database-url", "postgresql://db/korvani", "--jwt-secret", kSecret, "--publishable-key", "pk_123",
          "--site-url",     "https://app.example.com/"};
}

std::vector<std::string> without(std::vector<std::string> args, const std::string& flag) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Erases the first occurrence and the value after it. It only fits the "--flag value" form,
    // not "--flag=value".
    if (args[i] == flag) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
  }
  return args;
}

std::string finalize_error(std::vector<std::string> args) {
  Config config = parse(args).config;
  try {
    finalize(config);
  } catch (const ConfigError& e) {
    return e.what();
  }
  // An empty string means finalize accepted the settings.
  return "";
}

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("korvani-config-test-" + std::to_string(randombytes_random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(Config, RefusesToStartWithoutEachRequiredSettingOutsideDevelopment) {
  // The full set must pass first, so each failure below comes from the one flag removed.
  ASSERT_EQ(finalize_error(complete_args()), "");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--database-url", "KORVANI_CLOUD_DATABASE_URL"},
      {"--jwt-secret", "KORVANI_CLOUD_JWT_SECRET"},
      {"--publishable-key", "KORVANI_CLOUD_PUBLISHABLE_KEY"},
      {"--site-url", "KORVANI_CLOUD_SITE_URL"},
  };
  for (const auto& [flag, env] : cases) {
    const std::string message = finalize_error(without(complete_args(), flag));
    // The message must name both the flag and its environment variable.
    EXPECT_NE(message.find("missing " + flag), std::string::npos) << message;
    EXPECT_NE(message.find(env), std::string::npos) << message;
  }
}

TEST(Config, RejectsUnsafeOrMalformedValues) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--jwt-secret", "short"}, "--jwt-secret must be at least 32"},
      {{"--site-url", "app.example.com"}, "--site-url must be an http"},
      {{"--publishable-key", "has blank"}, "--publishable-key must be printable"},
      {{"--redirect-urls", "https://ok.example.com, javascript:alert(1)"}, "--redirect-urls must be an http"},
  };
  for (const auto& [extra, expected] : cases) {
    auto args = complete_args();
    // The extra pair comes after the valid one. These cases only fail if a repeated flag's later
    // value replaces the earlier one, for example "--jwt-secret short" after kSecret.
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_NE(finalize_error(args).find(expected), std::string::npos) << extra[0];
  }
  // These are refused by parse itself, before finalize. 70000 is above the largest port, 65535.
  const std::vector<std::pair<std::vector<std::string>, std::string>> parse_cases = {
      {{"--listen", "127.0.0.1"}, "--listen expects HOST:PORT"},
      {{"--listen", "127.0.0.1:70000"}, "--listen expects a whole number"},
      {{"--jwt-expiry", "10"}, "--jwt-expiry expects a whole number from 30"},
      {{"--no-such-flag"}, "unknown option --no-such-flag"},
      {{"--database-url"}, "--database-url needs a value"},
  };
  for (const auto& [args, expected] : parse_cases) {
    try {
      parse(args);
      ADD_FAILURE() << args[0] << " was accepted";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
  }
}

TEST(Config, FlagsWinOverEnvironmentWhichWinsOverDefaults) {
  const Env env = {{"KORVANI_CLOUD_LISTEN", "0.0.0.0:8000"},
                   {"KORVANI_CLOUD_SITE_URL", "https://env.example.com"},
                   {"KORVANI_CLOUD_JWT_EXPIRY", "600"}};
  // The "--flag=value" form is accepted. The flag beats KORVANI_CLOUD_SITE_URL, while the listen
  // address and expiry come from the environment.
  const Config config = parse({"--site-url=https://flag.example.com", "--dev"}, env).config;
  EXPECT_EQ(config.site_url, "https://flag.example.com");
  EXPECT_EQ(config.listen_host, "0.0.0.0");
  EXPECT_EQ(config.listen_port, 8000);
  EXPECT_EQ(config.jwt_expiry, std::chrono::seconds(600));
  EXPECT_TRUE(config.dev);

  const Config defaults = parse({}).config;
  EXPECT_EQ(defaults.listen_host, "127.0.0.1");
  EXPECT_EQ(defaults.listen_port, 54321);
  EXPECT_FALSE(defaults.dev);
}

TEST(Config, ParsesIpv6ListenAddressAndDerivesThePublicUrl) {
  Config config = parse({"--listen", "[::1]:8080", "--dev", "--database-url", "postgresql://x"}).config;
  finalize(config);
  EXPECT_EQ(config.listen_host, "::1");
  EXPECT_EQ(config.listen_port, 8080);
  // The IPv6 host is stored without brackets and bracketed again in the URL.
  EXPECT_EQ(config.public_url, "http://[::1]:8080");

  // A port picked at bind time is not known yet; the service fills the address in later.
  Config any_port = parse({"--listen", "127.0.0.1:0", "--dev", "--database-url", "postgresql://x"}).config;
  finalize(any_port);
  EXPECT_EQ(any_port.public_url, "");
}

TEST(Config, DevelopmentGeneratesSecretsAndKeepsThemInTheSecretsFile) {
  TempDir dir;
  const auto file = dir.path() / "nested" / "dev-secrets.json";
  const std::vector<std::string> args = {"--dev", "--database-url", "postgresql://x", "--dev-secrets-file",
                                         file.string()};
  Config first = parse(args).config;
  finalize(first);
  EXPECT_GE(first.jwt_secret.size(), 32u);
  // 46 is the 15 characters of "sb_publishable_" plus 31 more.
  EXPECT_EQ(first.publishable_key.size(), 46u);
  EXPECT_TRUE(first.publishable_key.starts_with("sb_publishable_"));
  EXPECT_EQ(first.site_url, "http://localhost:5173");

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read or write the secrets file.
  EXPECT_EQ(info.st_mode & 0777, 0600);

  Config second = parse(args).config;
  // The second run reads the file back and gets the same secrets.
  finalize(second);
  EXPECT_EQ(second.jwt_secret, first.jwt_secret);
  EXPECT_EQ(second.publishable_key, first.publishable_key);

  Config without_file = parse({"--dev", "--database-url", "postgresql://x"}).config;
  finalize(without_file);
  // Without a secrets file each run generates a fresh secret.
  EXPECT_NE(without_file.jwt_secret, first.jwt_secret);
}

TEST(Config, DevelopmentStillRefusesAShortExplicitSecret) {
  Config config = parse({"--dev", "--database-url", "postgresql://x", "--jwt-secret", "tooshort"}).config;
  // Development fills in secrets only when none is given; an explicit one is still length-checked.
  EXPECT_THROW(finalize(config), ConfigError);
}

}  // namespace
}  // namespace korvani::cloud::config
