#include "app/services.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/build_settings.hpp"
#include "bridge/dispatcher.hpp"
#include "services/core/app_info_service.hpp"
#include "services/opener/opener_service.hpp"
#include "services/opener/url_policy.hpp"
#include "services/process/process_service.hpp"

namespace korvani {
namespace {

class NullSink : public bridge::EventSink {
 public:
  void deliver(std::uint64_t, json) override {}
};

// Runs commands the way the page does: through the main window's permission set.
class ServiceTest : public ::testing::Test {
 protected:
  bridge::Outcome call(const std::string& cmd, const json& args = json::object()) {
    return dispatcher_.call(cmd, args, sink_);
  }

  bridge::Dispatcher dispatcher_{bridge::Permissions::main_window()};
  NullSink sink_;
};

TEST_F(ServiceTest, AppInformationNamesThisProgram) {
  core::register_app_info_service(dispatcher_);
  struct Case {
    const char* cmd;
    const char* value;
  };
  for (const Case& c :
       {Case{"plugin:app|version", build::kVersion}, Case{"plugin:app|name", "Korvani Trade"},
        Case{"plugin:app|identifier", "com.korvani.desktop"}, Case{"plugin:app|bundle_type", "deb"}}) {
    const auto outcome = call(c.cmd);
    EXPECT_TRUE(outcome.ok) << c.cmd << ": " << outcome.error;
    EXPECT_EQ(outcome.value, c.value) << c.cmd;
  }
}

class OpenerTest : public ServiceTest {
 protected:
  OpenerTest() {
    opener::register_opener_service(dispatcher_, [this](const std::string& uri) {
      if (uri == "https://fails.example/") throw bridge::CommandError("no browser is installed");
      launched_.push_back(uri);
    });
  }
  std::vector<std::string> launched_;
};

TEST_F(OpenerTest, OpensOnlyWebMailAndPhoneAddresses) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://korvani.example/help?topic=sync#top", true},
      {"http://localhost:3000/", true},
      {"mailto:support@korvani.example?subject=Hi", true},
      {"tel:+254700000000", true},
      // Schemes are case-insensitive: these are still web addresses.
      {"HTTPS://KORVANI.EXAMPLE/", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"https:evil.example", false},
      {"https:/evil.example", false},
      {"https://", false},
      {"mailto:", false},
      {"ftp://files.example/", false},
      {"smb://share/", false},
      {"//evil.example/", false},
      {"https://evil.example/\n--new-window", false},
      {"https://evil.example/ x", false},
      {std::string("https://evil.example/\0x", 22), false},
      {"https://evil.example/\x7f", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::string shown = "[" + c.url + "]";
    EXPECT_EQ(opener::is_allowed_url(c.url), c.allowed) << shown;
    const auto refusal = bridge::Permissions::main_window().check("plugin:opener|open_url", {{"url", c.url}});
    EXPECT_EQ(!refusal.has_value(), c.allowed) << shown;

    launched_.clear();
    const auto outcome = call("plugin:opener|open_url", {{"url", c.url}});
    EXPECT_EQ(outcome.ok, c.allowed) << shown << ": " << outcome.error;
    if (c.allowed) {
      EXPECT_EQ(launched_, std::vector<std::string>{c.url}) << shown;
      EXPECT_TRUE(outcome.value.is_null());
    } else {
      EXPECT_TRUE(launched_.empty()) << shown;
      EXPECT_EQ(outcome.error, "opening " + c.url + " is not allowed") << shown;
    }
  }
}

TEST_F(OpenerTest, ReportsArgumentAndLauncherFailures) {
  for (const json& args : {json::object(), json{{"url", 42}}, json{{"url", nullptr}}}) {
    const auto outcome = call("plugin:opener|open_url", args);
    EXPECT_FALSE(outcome.ok) << args.dump();
    EXPECT_EQ(outcome.error, "open_url needs a url") << args.dump();
  }
  const auto failed = call("plugin:opener|open_url", {{"url", "https://fails.example/"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "no browser is installed");
}

TEST_F(OpenerTest, RevealOpensTheFolderThatHoldsAnExistingItem) {
  const auto made = std::filesystem::temp_directory_path() / ("korvani opener #" + std::to_string(getpid()));
  std::filesystem::create_directories(made / "Receipts 2024");
  const auto root = std::filesystem::canonical(made);
  std::ofstream(root / "Receipts 2024" / "receipt #1.pdf") << "pdf";
  const auto uri_of = [](const std::filesystem::path& p) {
    std::string uri = "file://";
    for (unsigned char c : p.string()) {
      if (std::isalnum(c) || std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
        uri += static_cast<char>(c);
      } else {
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", c);
        uri += escaped;
      }
    }
    return uri;
  };

  struct Case {
    std::string path;
    std::string folder;  // empty when the call must fail
  };
  const std::vector<Case> cases = {
      {(root / "Receipts 2024" / "receipt #1.pdf").string(), uri_of(root / "Receipts 2024")},
      {(root / "Receipts 2024").string(), uri_of(root)},
      {(root / "Receipts 2024" / ".." / "Receipts 2024" / "receipt #1.pdf").string(),
       uri_of(root / "Receipts 2024")},
      {(root / "missing.pdf").string(), ""},
      {"Receipts 2024/receipt #1.pdf", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    launched_.clear();
    const auto outcome = call("plugin:opener|reveal_item_in_dir", {{"path", c.path}});
    EXPECT_EQ(outcome.ok, !c.folder.empty()) << c.path << ": " << outcome.error;
    if (c.folder.empty()) {
      EXPECT_TRUE(launched_.empty()) << c.path;
    } else {
      EXPECT_EQ(launched_, std::vector<std::string>{c.folder}) << c.path;
    }
  }
  EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", {{"path", 3}}).ok);
  std::filesystem::remove_all(root);
}

class ProcessTest : public ServiceTest {
 protected:
  ProcessTest() {
    process::register_process_service(
        dispatcher_, {[this](int code) { exits_.push_back(code); }, [this] { ++restarts_; }});
  }
  std::vector<int> exits_;
  int restarts_ = 0;
};

TEST_F(ProcessTest, ExitPassesTheCodeAndRestartAsksForARestart) {
  EXPECT_TRUE(call("plugin:process|exit").ok);
  EXPECT_TRUE(call("plugin:process|exit", {{"code", 3}}).ok);
  EXPECT_TRUE(call("plugin:process|exit", {{"code", -1}}).ok);
  EXPECT_TRUE(call("plugin:process|exit", {{"code", nullptr}}).ok);
  EXPECT_EQ(exits_, (std::vector<int>{0, 3, -1, 0}));

  for (const json& code : {json("1"), json(1.5), json(4294967296LL), json::array()}) {
    const auto outcome = call("plugin:process|exit", {{"code", code}});
    EXPECT_FALSE(outcome.ok) << code.dump();
    EXPECT_EQ(outcome.error, "exit code must be an integer") << code.dump();
  }
  EXPECT_EQ(exits_.size(), 4u);

  EXPECT_TRUE(call("plugin:process|restart").ok);
  EXPECT_EQ(restarts_, 1);
}

TEST(ProcessDefaults, ExitEndsTheProcessWithTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bridge::Dispatcher dispatcher(bridge::Permissions::main_window());
        process::register_process_service(dispatcher);
        NullSink sink;
        dispatcher.call("plugin:process|exit", {{"code", 7}}, sink);
      },
      ::testing::ExitedWithCode(7), "");
}

// The re-executed copy of the test binary lands here and reports through its exit
// status whether the descriptor opened before the restart is still open.
constexpr const char* kReexecProbe = "KORVANI_TEST_REEXEC_FD";
constexpr int kProbeFd = 213;

TEST(ProcessDefaults, RestartRunsTheProgramAgainWithoutInheritedDescriptors) {
  if (const char* probe = std::getenv(kReexecProbe)) {
    _exit(fcntl(std::atoi(probe), F_GETFD) == -1 ? 42 : 43);
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::vector<std::string> arguments = {
      "korvani_host_tests", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};

  // A descriptor without close-on-exec, like a listening socket would be.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_EQ(dup2(fd, kProbeFd), kProbeFd);
  close(fd);
  setenv(kReexecProbe, std::to_string(kProbeFd).c_str(), 1);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    try {
      process::reexecute_self(arguments);
    } catch (...) {
    }
    _exit(99);
  }
  unsetenv(kReexecProbe);
  close(kProbeFd);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42)
      << "43: the descriptor leaked into the restarted program; 99: exec failed";
}

TEST(Services, RegisterEveryHostCommandOnThePermissionList) {
  bridge::Dispatcher dispatcher(bridge::Permissions::main_window());
  app::ServiceOptions options;
  options.launcher = [](const std::string&) {};
  options.process = {[](int) {}, [] {}};
  options.updater.endpoint.clear();
  const auto config =
      std::filesystem::temp_directory_path() / ("korvani services " + std::to_string(getpid()));
  options.config_dir = [config] { return config; };
  app::register_services(dispatcher, options);

  NullSink sink;
  for (const char* cmd :
       {"plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|bundle_type",
        "plugin:resources|close", "plugin:sql|load", "plugin:sql|execute", "plugin:sql|select",
        "plugin:sql|close", "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
        "plugin:updater|download_and_install", "plugin:process|exit", "plugin:process|restart",
        "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}) {
    const auto outcome = dispatcher.call(cmd, json::object(), sink);
    EXPECT_NE(outcome.error, std::string("command ") + cmd + " is not available");
  }
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace korvani
