#include "app/runtime_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace korvani::app {
namespace {

namespace fs = std::filesystem;

class RuntimeConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("korvani-config-" + std::to_string(random()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write_file(const std::string& text) const {
    std::ofstream(folder_ / kRuntimeConfigFile, std::ios::binary) << text;
  }

  RuntimeConfig read(std::map<std::string, std::string> variables = {}) const {
    return read_runtime_config(folder_, [variables](const char* name) -> std::optional<std::string> {
      auto found = variables.find(name);
      if (found == variables.end()) return std::nullopt;
      return found->second;
    });
  }

  fs::path folder_;
};

constexpr const char* kKey = "sb_publishable_0123456789abcdefABCDEF";

TEST_F(RuntimeConfigTest, ReadsTheFileAndTheEnvironmentWinsFieldByField) {
  write_file(R"({"cloudUrl": "http://127.0.0.1:54321", "publishableKey": ")" + std::string(kKey) +
             R"(", "webAppUrl": "https://app.example.com/"})");
  const RuntimeConfig from_file = read();
  EXPECT_EQ(from_file.cloud_url, "http://127.0.0.1:54321");
  EXPECT_EQ(from_file.publishable_key, kKey);
  EXPECT_EQ(from_file.web_app_url, "https://app.example.com/");

  const RuntimeConfig mixed = read({{kCloudUrlVariable, "https://cloud.example.com"}});
  EXPECT_EQ(mixed.cloud_url, "https://cloud.example.com");
  EXPECT_EQ(mixed.publishable_key, kKey);
}

TEST_F(RuntimeConfigTest, AMissingFolderOrFileLeavesEverythingUnset) {
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(read_runtime_config(folder_ / "absent", [](const char*) { return std::nullopt; }).empty());
  // Without a folder the file is not looked for in the working directory.
  const RuntimeConfig env_only = read_runtime_config({}, [](const char* name) -> std::optional<std::string> {
    if (std::string(name) == kWebAppUrlVariable) return "http://localhost:8080";
    return std::nullopt;
  });
  EXPECT_EQ(env_only.web_app_url, "http://localhost:8080");
}

// A broken file is ignored as a whole; a bad value drops only its own field.
TEST_F(RuntimeConfigTest, UnusableFilesAndValuesFallBackWithoutFailing) {
  const struct {
    std::string file;
    RuntimeConfig expected;
  } cases[] = {
      {"{not json", {}},
      {R"(["http://127.0.0.1:1"])", {}},
      {"", {}},
      {R"({"cloudUrl": 12, "webAppUrl": "http://ok.example"})", {"", "", "http://ok.example"}},
      {R"({"cloudUrl": "ftp://files.example", "publishableKey": "short"})", {}},
      {R"({"cloudUrl": "http://a.example", "publishableKey": "key with blanks 0123456789"})",
       {"http://a.example", "", ""}},
      {R"({"cloudUrl": null, "publishableKey": ")" + std::string(kKey) + R"("})", {"", kKey, ""}},
  };
  for (const auto& c : cases) {
    write_file(c.file);
    const RuntimeConfig config = read();
    EXPECT_EQ(config.cloud_url, c.expected.cloud_url) << c.file;
    EXPECT_EQ(config.publishable_key, c.expected.publishable_key) << c.file;
    EXPECT_EQ(config.web_app_url, c.expected.web_app_url) << c.file;
  }
}

TEST_F(RuntimeConfigTest, AnInvalidEnvironmentValueIsNotReplacedByTheFile) {
  write_file(R"({"cloudUrl": "http://file.example"})");
  EXPECT_EQ(read({{kCloudUrlVariable, "javascript:alert(1)"}}).cloud_url, "");
}

TEST(RuntimeConfigChecks, WebAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:54321", true},
      {"https://cloud.example.com/base?x=1", true},
      {"HTTPS://Cloud.Example.com", true},
      {"http://", false},
      {"http://:80", false},
      {"http://user@", false},
      {"https://a.example/ path", false},
      {"https://a.example/\npath", false},
      {"https://a.example/\xc3\xa9", false},
      {"javascript:alert(1)", false},
      {"//cloud.example.com", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_web_address(text), expected) << text;
  EXPECT_FALSE(is_web_address("https://a.example/" + std::string(3000, 'a')));
}

TEST(RuntimeConfigChecks, PublishableKeys) {
  EXPECT_TRUE(is_publishable_key(kKey));
  EXPECT_TRUE(is_publishable_key("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl"));
  EXPECT_FALSE(is_publishable_key("too_short"));
  EXPECT_FALSE(is_publishable_key(std::string(513, 'k')));
  EXPECT_FALSE(is_publishable_key("sb_publishable_'};alert(1);//"));
}

TEST(RuntimeConfigScript, HandsOnlyTheSetFieldsToThePage) {
  RuntimeConfig config;
  config.cloud_url = "http://127.0.0.1:54321";
  config.publishable_key = kKey;
  EXPECT_EQ(runtime_config_script(config),
            "Object.defineProperty(window, '__KORVANI_CONFIG__', {value: Object.freeze("
            R"({"cloudUrl":"http://127.0.0.1:54321","publishableKey":")" +
                std::string(kKey) + R"("}), enumerable: false, writable: false, configurable: false});)");
}

// The checks already keep such text out; the script stays safe even for values that bypass them.
TEST(RuntimeConfigScript, EscapesTextThatCouldEndTheStringOrTheScript) {
  RuntimeConfig config;
  config.web_app_url = "x\"</script><script>&\xe2\x80\xa8\\";
  const std::string script = runtime_config_script(config);
  const std::string literal = R"({"webAppUrl":"x\"\u003c/script\u003e\u003cscript\u003e\u0026\u2028\\"})";
  EXPECT_NE(script.find(literal), std::string::npos) << script;
}

}  // namespace
}  // namespace korvani::app
