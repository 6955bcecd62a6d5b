/*
 * Tests the updater, from its parsing helpers up to the full service. The helpers covered are
 * version precedence and parsing, RFC 3339 dates, the URL policy and installer file naming.
 * Minisign parsing and verification run with keys and signatures created by the minisign program
 * during the run. The service tests go through a bridge Dispatcher against a LocalHttpServer:
 * check yields an update resource id, then download_and_install, or download followed by install,
 * consumes it. Progress events are captured by RecordingSink, and installer launches are captured
 * through the config's launch_installer callback, so no installer is actually run. Suites needing
 * minisign skip every test when it is not installed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "services/updater/installer.hpp"
#include "services/updater/minisign.hpp"
#include "services/updater/platform.hpp"
#include "services/updater/rfc3339.hpp"
#include "services/updater/update_error.hpp"
#include "services/updater/updater_service.hpp"
#include "services/updater/url_policy.hpp"
#include "services/updater/version.hpp"
#include "updater_http_server.hpp"
#include "updater_minisign_fixture.hpp"

namespace korvani::updater {
namespace {

using ::testing::HasSubstr;
using testing::LocalHttpServer;
using testing::MinisignKey;
using testing::Route;
using testing::TempDir;

// Views the string's bytes without copying; the span is valid only while s lives, which holds for
// the full-expression calls below.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// ---------------------------------------------------------------------------
// Versions

TEST(UpdaterVersion, OrdersByPrecedence) {
  // Each version ranks strictly below the next one.
  const std::vector<std::string> ascending = {
      "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.7",        "1.0.10",        "1.2.0",
      "2.0.0",      "10.0.0"};
  // Only adjacent pairs are compared, in both directions. The list thus demands, for example, that
  // "1.0.0-beta.2" < "1.0.0-beta.11" (numeric identifiers compare as numbers) and that a
  // prerelease ranks below its release ("1.0.0-rc.1" < "1.0.0").
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
    EXPECT_TRUE(is_newer(ascending[i + 1], ascending[i]));
    EXPECT_FALSE(is_newer(ascending[i], ascending[i + 1]));
  }
}

TEST(UpdaterVersion, PrefixAndBuildMetadataDoNotChangePrecedence) {
  // A "v" or "V" prefix and "+build" metadata must parse to the same value as "1.0.7", and must
  // not count as newer.
  for (const char* same : {"v1.0.7", "V1.0.7", "1.0.7+build.42", "v1.0.7+20240501"}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(parse_version(same), parse_version("1.0.7"));
    EXPECT_FALSE(is_newer(same, "1.0.7"));
  }
}

TEST(UpdaterVersion, RejectsMalformedVersions) {
  // The cases cover empty input, two or four parts, leading zeros, empty or leading-zero
  // prerelease identifiers, empty build metadata, illegal characters, surrounding spaces, and a
  // 20-digit major that cannot fit in 64 bits.
  for (const char* bad :
       {"", "v", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-alpha..1", "1.0.0-01", "1.0.0+", "1.0.x",
        " 1.0.0", "1.0.0 ", "latest", "-1.0.0", "1.0.0-al_pha", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(bad);
    // Throwing anything but UpdateError escapes the catch and fails the test as an uncaught
    // exception.
    try {
      parse_version(bad);
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_THAT(e.what(), HasSubstr("invalid version"));
    }
  }
}

// ---------------------------------------------------------------------------
// Publication dates

TEST(UpdaterPubDate, AcceptsOnlyRfc3339DateTimes) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The cases show lowercase "t"/"z" and a leap second (:60) are accepted. The offset must have a
  // colon, and Feb 29 is valid in 2024 but not in 2023. A date without a time, or a time without
  // an offset, is rejected.
  for (const auto& c : std::vector<Case>{
           {"2024-05-01T12:00:00Z", true},
           {"2024-05-01T12:00:00.123456+02:00", true},
           {"2024-05-01t23:59:60z", true},
           {"2024-02-29T00:00:00-05:30", true},
           {"2024-05-01", false},
           {"2024-05-01T12:00:00", false},
           {"2023-02-29T00:00:00Z", false},
           {"2024-13-01T00:00:00Z", false},
           {"2024-04-31T00:00:00Z", false},
           {"2024-05-01T24:00:00Z", false},
           {"2024-05-01T12:00:00.Z", false},
           {"2024-05-01T12:00:00+0200", false},
           {"2024-05-01T12:00:00Z trailing", false},
           {"yesterday", false},
       }) {
    EXPECT_EQ(is_rfc3339_date_time(c.text), c.valid) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Addresses and file names

TEST(UpdaterUrlPolicy, AllowsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // refuse_url returns a reason when it refuses, so an empty optional means allowed. Any
  // 127.x.x.x, "localhost" and [::1] count as loopback for plain http. A host that merely starts
  // with "127.0.0.1." does not.
  for (const auto& c : std::vector<Case>{
           {"https://releases.example.com/latest.json", true},
           {"http://127.0.0.1:8080/latest.json", true},
           {"http://127.8.9.10/x", true},
           {"http://localhost:3000/x", true},
           {"http://[::1]:3000/x", true},
           {"http://example.com/latest.json", false},
           {"http://127.0.0.1.example.com/x", false},
           {"http://10.0.0.1/x", false},
           {"ftp://127.0.0.1/x", false},
           {"file:///etc/passwd", false},
           {"releases.example.com/latest.json", false},
           {"", false},
       }) {
    EXPECT_EQ(!refuse_url(c.url).has_value(), c.allowed) << c.url;
  }
}

TEST(UpdaterInstallerName, KeepsOnlySafeNamesFromTheUrl) {
  struct Case {
    const char* url;
    const char* name;
  };
  // The expected names show the query and fragment are dropped and unsafe characters become "_"
  // ("%20" gives "_20"). An empty last segment, "..", or a leading dot falls back to
  // "korvani-trade-<version>-installer".
  for (const auto& c : std::vector<Case>{
           {"https://h/releases/v1.1.0/Korvani_1.1.0_x64-setup.exe?token=abc", "Korvani_1.1.0_x64-setup.exe"},
           {"https://h/download/korvani%20trade.AppImage#frag", "korvani_20trade.AppImage"},
           {"https://h/a/..", "korvani-trade-1.1.0-installer"},
           {"https://h/a/.hidden", "korvani-trade-1.1.0-installer"},
           {"https://h/", "korvani-trade-1.1.0-installer"},
           {"https://h", "korvani-trade-1.1.0-installer"},
       }) {
    EXPECT_EQ(installer_file_name(c.url, "1.1.0"), c.name) << c.url;
  }
}

// ---------------------------------------------------------------------------
// Signatures, with keys and signatures made by minisign during the run

class UpdaterSignature : public ::testing::Test {
 protected:
  // Both key pairs are made once and shared by all tests in the suite. When minisign is missing
  // they stay null, and SetUp skips each test.
  static void SetUpTestSuite() {
    if (!testing::minisign_available()) return;
    key_ = new MinisignKey();
    other_key_ = new MinisignKey();
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
    // Reset to null so a repeated suite run starts from a clean state rather than deleting twice.
    key_ = other_key_ = nullptr;
  }
  void SetUp() override {
    if (!key_) GTEST_SKIP() << "minisign is not installed (apt-get install minisign)";
  }

  static void expect_rejected(const std::string& data, const std::string& signature,
                              const std::string& pubkey) {
    try {
      // Parse errors and verification errors alike must surface as UpdateError carrying
      // kSignatureFailed, so a malformed signature reads the same as a mismatch.
      verify(bytes_of(data), parse_signature(signature), parse_public_key(pubkey));
      ADD_FAILURE() << "accepted";
    } catch (const UpdateError& e) {
      EXPECT_THAT(e.what(), HasSubstr(kSignatureFailed));
    }
  }

  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_key_ = nullptr;
};

TEST_F(UpdaterSignature, AcceptsBothAlgorithmsInEveryKeyAndSignatureForm) {
  const std::string data = "installer bytes\n";
  const std::string key_file = key_->pubkey_file();
  // Drops the first line of the public-key file, keeping only the key line with its newline.
  const std::string key_line = key_file.substr(key_file.find('\n') + 1);
  for (bool legacy : {false, true}) {
    const std::string sig_file = key_->signature_file(data, legacy);
    const auto sig = parse_signature(sig_file);
    // Signatures made with -l are legacy; all others must parse as prehashed.
    EXPECT_EQ(sig.prehashed, !legacy);
    // Three key forms times two signature forms times two algorithms give twelve verifications,
    // all of which must succeed.
    for (const std::string& key : {key_->pubkey_setting(), key_file, key_line}) {
      for (const std::string& signature : {testing::base64(sig_file), sig_file}) {
        SCOPED_TRACE(std::string(legacy ? "legacy" : "prehashed") + " key=" + key.substr(0, 24) +
                     " sig=" + signature.substr(0, 24));
        EXPECT_NO_THROW(verify(bytes_of(data), parse_signature(signature), parse_public_key(key)));
      }
    }
  }
}

TEST_F(UpdaterSignature, StandardKeySettingIs152Base64Characters) {
  // Base64 turns each started group of three bytes into four characters, so 152 characters stand
  // for a public-key file of 112 to 114 bytes.
  EXPECT_EQ(key_->pubkey_setting().size(), 152u);
}

// Flips one Base64 character of the given line of a .minisig file.
std::string alter_line(std::string file, int line_number) {
  // Line numbers count from zero: start skips past line_number newlines to the first byte of that
  // line.
  std::size_t start = 0;
  for (int i = 0; i < line_number; ++i) start = file.find('\n', start) + 1;
  const auto at = start + 20;
  // Toggling with 'A' guarantees the character changes even if it already was 'A'. Offset 20 must
  // fall inside that line's Base64.
  file[at] = file[at] == 'A' ? 'B' : 'A';
  return file;
}

TEST_F(UpdaterSignature, RejectsEveryMismatch) {
  const std::string data = "installer bytes\n";
  for (bool legacy : {false, true}) {
    const std::string sig_file = key_->signature_file(data, legacy);
    std::string altered_comment = sig_file;
    // 18 is the length of "\ntrusted comment: ", so the "x" lands at the start of the comment
    // text. The global signature, left untouched, must then fail to match.
    altered_comment.insert(altered_comment.find("\ntrusted comment: ") + 18, "x");
    struct Case {
      const char* name;
      std::string data;
      std::string signature;
    };
    // Each case changes one thing: the data, the signer, the comment, either Base64 signature
    // line, or the file's completeness. Every case must be rejected with the same message.
    for (const auto& c : std::vector<Case>{
             {"data with a byte more", data + "x", sig_file},
             {"empty data", "", sig_file},
             {"signed by another key", data, other_key_->signature_file(data, legacy)},
             {"trusted comment altered", data, altered_comment},
             {"signature bytes altered", data, alter_line(sig_file, 1)},
             {"global signature altered", data, alter_line(sig_file, 3)},
             {"truncated signature file", data, sig_file.substr(0, sig_file.size() / 2)},
             {"not a signature", data, "bm90IGEgc2lnbmF0dXJl"},
         }) {
      SCOPED_TRACE(std::string(legacy ? "legacy: " : "prehashed: ") + c.name);
      // Signatures are passed Base64-encoded as a manifest carries them, and are always checked
      // against key_'s build setting.
      expect_rejected(c.data, testing::base64(c.signature), key_->pubkey_setting());
    }
  }
}

TEST_F(UpdaterSignature, NamesBothKeysWhenSignedByAnotherKey) {
  const std::string data = "installer bytes\n";
  try {
    // other_key_ signs while key_ is expected. Only the expected key's id is asserted below.
    verify(bytes_of(data), parse_signature(other_key_->signature(data)),
           parse_public_key(key_->pubkey_setting()));
    FAIL() << "accepted";
  } catch (const UpdateError& e) {
    const auto own = parse_public_key(key_->pubkey_setting()).key_id;
    EXPECT_THAT(e.what(), HasSubstr("expected key " + key_id_hex(own)));
    // Ties key_id_hex to minisign's own formatting by finding the same text in the comment line
    // minisign wrote.
    EXPECT_THAT(key_->pubkey_file(), HasSubstr("minisign public key " + key_id_hex(own) + "\n"))
        << "id printed as minisign does";
  }
}

TEST(UpdaterKeyId, PrintsLikeMinisignWithoutLeadingZeros) {
  // Ids are stored little-endian; minisign prints them as a 64-bit number.
  const struct {
    KeyId id;
    const char* printed;
  } cases[] = {
      {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0xF1}, "F123456789ABCDEF"},
      {{0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, "123456789ABCDEF"},
      {{0x0A, 0, 0, 0, 0, 0, 0, 0}, "A"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_id_hex(c.id), c.printed);
}

TEST(UpdaterPublicKey, RejectsMalformedKeys) {
  // Empty text, non-Base64 characters, and two Base64 values that do not hold a complete key must
  // all throw.
  for (const char* bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK", "RWQAAAAAAAAAAA=="}) {
    EXPECT_THROW(parse_public_key(bad), UpdateError) << bad;
  }
}

// ---------------------------------------------------------------------------
// The service, against a feed served on loopback

class RecordingSink : public bridge::EventSink {
 public:
  // The mutex lets payloads() read while deliver() appends, whichever thread each runs on.
  void deliver(std::uint64_t channel_id, json payload) override {
    std::lock_guard lock(mutex_);
    delivered_.emplace_back(channel_id, std::move(payload));
  }
  // Returns copies for one channel in delivery order, so callers work on a snapshot.
  std::vector<json> payloads(std::uint64_t channel_id) {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (const auto& [id, payload] : delivered_) {
      if (id == channel_id) out.push_back(payload);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, json>> delivered_;
};

// Builds the onEvent argument: an object holding the channel id under bridge::kChannelKey.
json channel_arg(std::uint64_t id) { return {{bridge::kChannelKey, id}}; }

// A payload of a few hundred kilobytes so it arrives in several chunks.
std::string installer_payload(const std::string& tag) {
  std::string out = "#!/bin/sh\n# " + tag + "\n";
  while (out.size() < 300'000) out += "korvani installer payload " + std::to_string(out.size()) + "\n";
  return out;
}

class UpdaterService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One key pair per suite. If minisign is missing it stays null, and SetUp skips every test.
    if (testing::minisign_available()) key_ = new MinisignKey();
  }
  static void TearDownTestSuite() {
    delete key_;
    key_ = nullptr;
  }

  void SetUp() override {
    if (!key_) GTEST_SKIP() << "minisign is not installed (apt-get install minisign)";
  }

  // Points the service at the loopback feed, which the URL policy allows over plain http. The
  // current version is 1.0.7, so the published 1.1.0 is newer. Launches are recorded instead of
  // executed.
  UpdaterConfig config() {
    UpdaterConfig c;
    c.endpoint = server_.url("/latest.json");
    c.pubkey = key_->pubkey_setting();
    c.current_version = "1.0.7";
    // A subfolder of the temporary directory that need not exist yet; files_in_updates copes with
    // its absence.
    c.updates_dir = updates_.path() / "updates";
    c.launch_installer = [this](const InstallerLaunch& launch) {
      std::lock_guard lock(launches_mutex_);
      launches_.push_back(launch);
    };
    return c;
  }

  std::unique_ptr<bridge::Dispatcher> dispatcher(UpdaterConfig c) {
    // Each dispatcher gets its own updater registration. Resource ids and counts from one test
    // case therefore do not leak into another that builds a new dispatcher.
    auto d = std::make_unique<bridge::Dispatcher>(bridge::Permissions::main_window(), 1);
    register_updater_service(*d, std::move(c));
    return d;
  }
  std::unique_ptr<bridge::Dispatcher> dispatcher() { return dispatcher(config()); }

  // A manifest whose single platform entry is keyed by kPlatformKey, the key the service looks up
  // for this build.
  json manifest(const std::string& version, const std::string& url, const std::string& signature) {
    return {{"version", version},
            {"notes", "Faster stock counts"},
            {"pub_date", "2024-05-01T12:00:00Z"},
            {"platforms", {{kPlatformKey, {{"url", url}, {"signature", signature}}}}}};
  }

  // Publishes a signed installer and a feed offering it as version 1.1.0.
  void publish(const std::string& installer, const std::string& signature, bool chunked = false) {
    // route() replaces by path, so publishing again overwrites both the download and the feed from
    // an earlier case.
    server_.route("/download/korvani-setup", Route::ok(installer, chunked));
    server_.route("/latest.json",
                  Route::ok(manifest("1.1.0", server_.url("/download/korvani-setup"), signature).dump()));
  }

  bridge::Outcome check(bridge::Dispatcher& d) {
    return d.call("plugin:updater|check", json::object(), sink_);
  }

  std::uint32_t checked_rid(bridge::Dispatcher& d) {
    auto outcome = check(d);
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_TRUE(outcome.value.is_object()) << outcome.value.dump();
    // Falls back to 0 when "rid" is absent; the EXPECTs above have already recorded the failure.
    return outcome.value.value("rid", 0u);
  }

  std::vector<InstallerLaunch> launches() {
    std::lock_guard lock(launches_mutex_);
    return launches_;
  }

  std::vector<std::filesystem::path> files_in_updates() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With an error code, a missing folder yields no entries instead of throwing, so "nothing
    // saved" reads as an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(updates_.path() / "updates", ec)) {
      out.push_back(entry.path());
    }
    return out;
  }

  // Progress messages received on a channel, checking the stream's framing.
  std::vector<json> events(std::uint64_t channel) {
    const auto payloads = sink_.payloads(channel);
    std::vector<json> out;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      // Enforces the stream framing: indices run 0, 1, 2… with no gaps, exactly one "end" marker
      // comes last, and only the entries before it carry messages.
      EXPECT_EQ(payloads[i].at("index"), i);
      if (payloads[i].contains("end")) {
        EXPECT_EQ(i, payloads.size() - 1) << "messages after the end marker";
      } else {
        out.push_back(payloads[i].at("message"));
      }
    }
    EXPECT_TRUE(!payloads.empty() && payloads.back().contains("end")) << "channel was not ended";
    return out;
  }

  // Every download gets its own channel so its stream can be checked on its own.
  std::uint64_t fresh_channel() { return ++last_channel_; }

  static inline MinisignKey* key_ = nullptr;
  std::uint64_t last_channel_ = 0;
  LocalHttpServer server_;
  TempDir updates_;
  RecordingSink sink_;
  std::mutex launches_mutex_;
  // Guarded by launches_mutex_; launch_installer appends, and launches() returns a copy.
  std::vector<InstallerLaunch> launches_;
};

TEST_F(UpdaterService, CheckReturnsNullUnlessTheFeedIsNewer) {
  struct Case {
    const char* feed_version;
    bool offered;
  };
  auto d = dispatcher();
  // A prerelease of the current version ranks below it and is not offered, while a prerelease of
  // the next patch is. A null result means no update.
  for (const auto& c : std::vector<Case>{{"1.0.7", false},
                                         {"v1.0.7", false},
                                         {"1.0.6", false},
                                         {"1.0.7-rc.1", false},
                                         {"0.9.0", false},
                                         {"1.0.8-beta.1", true},
                                         {"1.0.8", true},
                                         {"v2.0.0", true}}) {
    SCOPED_TRACE(c.feed_version);
    // Dummy url and signature values suffice, since check neither downloads nor verifies. One
    // dispatcher serves all cases.
    server_.route("/latest.json", Route::ok(manifest(c.feed_version, "https://h/x", "sig").dump()));
    auto outcome = check(*d);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.value.is_null(), !c.offered) << outcome.value.dump();
  }
}

TEST_F(UpdaterService, CheckDescribesTheNewerRelease) {
  const json feed = manifest("1.1.0", "https://releases.example.com/korvani-setup", "c2ln");
  server_.route("/latest.json", Route::ok(feed.dump()));
  auto d = dispatcher();

  auto outcome = check(*d);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  const json& offer = outcome.value;
  EXPECT_TRUE(offer.at("rid").is_number_unsigned());
  EXPECT_EQ(offer.at("currentVersion"), "1.0.7");
  EXPECT_EQ(offer.at("version"), "1.1.0");
  EXPECT_EQ(offer.at("date"), "2024-05-01T12:00:00Z");
  EXPECT_EQ(offer.at("body"), "Faster stock counts");
  EXPECT_EQ(offer.at("rawJson"), feed);
  // A successful check holds one resource, the offered update, which later calls refer to by rid.
  EXPECT_EQ(d->resources().size(), 1u);

  // Notes and date are optional.
  server_.route(
      "/latest.json",
      Route::ok(json{{"version", "1.2.0"},
                     {"platforms", {{kPlatformKey, {{"url", "https://h/x"}, {"signature", "c2ln"}}}}}}
                    .dump()));
  // Without notes the body is an empty string, and without pub_date the date is null rather than
  // absent.
  auto bare = check(*d);
  ASSERT_TRUE(bare.ok) << bare.error;
  EXPECT_EQ(bare.value.at("body"), "");
  EXPECT_TRUE(bare.value.at("date").is_null());
}

TEST_F(UpdaterService, CheckFailsOnBrokenFeeds) {
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  // Copies a valid manifest, applies one change, and returns the JSON text, so each case breaks
  // exactly one thing.
  const auto with = [this](auto change) {
    json m = manifest("1.1.0", "https://h/x", "c2ln");
    change(m);
    return m.dump();
  };
  const std::string platform = kPlatformKey;
  auto d = dispatcher();
  for (const auto& c : std::vector<Case>{
           {"no url", with([&](json& m) { m["platforms"][platform].erase("url"); }), "has no url"},
           {"no signature", with([&](json& m) { m["platforms"][platform].erase("signature"); }),
            "has no signature"},
           {"empty signature", with([&](json& m) { m["platforms"][platform]["signature"] = ""; }),
            "has no signature"},
           {"bad pub_date", with([](json& m) { m["pub_date"] = "May 1st"; }), "invalid pub_date \"May 1st\""},
           {"other platforms only", with([&](json& m) {
              // Moves the only entry under another platform key, so the manifest is valid but has
              // nothing for this build.
              m["platforms"] = {{"windows-aarch64", m["platforms"][platform]}};
            }),
            "no entry for platform"},
           {"malformed version", with([](json& m) { m["version"] = "1.1"; }), "invalid version \"1.1\""},
           {"no version", with([](json& m) { m.erase("version"); }), "has no version"},
           {"no platforms", with([](json& m) { m.erase("platforms"); }), "no platforms"},
           {"not json", "<html>", "not valid JSON"},
       }) {
    SCOPED_TRACE(c.name);
    server_.route("/latest.json", Route::ok(c.body));
    auto outcome = check(*d);
    EXPECT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.error, HasSubstr(c.error));
  }
  // Failed checks must not leave update resources registered.
  EXPECT_EQ(d->resources().size(), 0u);
}

TEST_F(UpdaterService, CheckReportsNetworkAndHttpFailures) {
  struct Case {
    const char* name;
    std::string endpoint;
    const char* error;
  };
  // The cases are a refused connection, an HTTP 404 whose status appears in the error, and plain
  // http off loopback. The last is refused by the URL policy with its own message rather than as a
  // fetch failure.
  for (const auto& c : std::vector<Case>{
           {"nothing listening", testing::unreachable_url("/latest.json"),
            "could not fetch the release feed"},
           {"not found", server_.url("/missing.json"), "404"},
           {"plain http off loopback", "http://releases.example.com/latest.json", "must use https"},
       }) {
    SCOPED_TRACE(c.name);
    auto cfg = config();
    cfg.endpoint = c.endpoint;
    // The endpoint lives in the config, so each case builds its own dispatcher.
    auto outcome = check(*dispatcher(cfg));
    EXPECT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.error, HasSubstr(c.error));
  }
}

TEST_F(UpdaterService, RefusesToRunWithoutEndpointOrKey) {
  // The value 0 clears only the endpoint, 1 only the key, and 2 both. Every variant must fail with
  // the same message.
  for (int which : {0, 1, 2}) {
    auto cfg = config();
    if (which != 1) cfg.endpoint.clear();
    if (which != 0) cfg.pubkey.clear();
    auto outcome = check(*dispatcher(cfg));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "updater is not configured") << which;
  }
  // No variant contacted the server, so the configuration is checked before any fetch.
  EXPECT_EQ(server_.requests("/latest.json"), 0);
}

TEST_F(UpdaterService, DownloadsVerifiesAndHandsOffTheInstaller) {
  struct Case {
    bool legacy;
    bool chunked;
  };
  // Both signature algorithms, each with a Content-Length and with chunked transfer.
  for (const auto& c : std::vector<Case>{{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::string(c.legacy ? "legacy" : "prehashed") +
                 (c.chunked ? ", no length" : ", with length"));
    launches_.clear();
    // The tags "00", "10", "01" and "11" give each case a distinct installer.
    const std::string installer = installer_payload(std::to_string(c.legacy) + std::to_string(c.chunked));
    publish(installer, key_->signature(installer, c.legacy), c.chunked);
    auto d = dispatcher();
    const auto rid = checked_rid(*d);

    const auto channel = fresh_channel();
    auto outcome = d->call("plugin:updater|download_and_install",
                           {{"rid", rid}, {"onEvent", channel_arg(channel)}}, sink_);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // Success returns null; the outcome is the recorded launch and the events.
    EXPECT_TRUE(outcome.value.is_null());

    const auto received = events(channel);
    // At least a Started, one Progress and a Finished event.
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received.front().at("event"), "Started");
    // Chunked responses send no Content-Length, so the announced length must be null rather than a
    // guess.
    const json expected_length = c.chunked ? json(nullptr) : json(installer.size());
    EXPECT_EQ(received.front().at("data").at("contentLength"), expected_length);
    EXPECT_EQ(received.back(), json({{"event", "Finished"}}));
    std::size_t total = 0;
    // Everything between Started and Finished must be Progress, and the chunk lengths must add up
    // to exactly the installer's size.
    for (std::size_t i = 1; i + 1 < received.size(); ++i) {
      EXPECT_EQ(received[i].at("event"), "Progress");
      total += received[i].at("data").at("chunkLength").get<std::size_t>();
    }
    EXPECT_EQ(total, installer.size());

    const auto handed_off = launches();
    ASSERT_EQ(handed_off.size(), 1u);
    EXPECT_EQ(handed_off[0].arguments, std::vector<std::string>{"--passive"});
    // The file name is the URL's last path segment ("korvani-setup"), placed under the updates
    // folder and launched with "--passive".
    EXPECT_EQ(handed_off[0].program, updates_.path() / "updates" / "korvani-setup");
    EXPECT_EQ(testing::read_file(handed_off[0].program), installer);
    struct stat st {};
    ASSERT_EQ(::stat(handed_off[0].program.c_str(), &st), 0);
    // 0700 gives read, write and execute to the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Exactly one entry, the installer itself.
    EXPECT_EQ(files_in_updates().size(), 1u) << "no temporary files left behind";
  }
}

TEST_F(UpdaterService, RejectedDownloadsAreNeverSavedOrStarted) {
  // A key pair of this test alone, unknown to the service's config.
  MinisignKey stranger;
  const std::string installer = installer_payload("genuine");
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
  };
  // Tampered bytes under a genuine signature, genuine bytes signed by a foreign key, and a
  // signature that does not parse all share one error message.
  for (const auto& c : std::vector<Case>{
           {"tampered bytes", installer_payload("tampered"), key_->signature(installer)},
           {"signed by another key", installer, stranger.signature(installer)},
           {"garbage signature", installer, "bm90IGEgc2lnbmF0dXJl"},
       }) {
    SCOPED_TRACE(c.name);
    publish(c.served, c.signature);
    auto d = dispatcher();
    const auto rid = checked_rid(*d);

    const auto channel = fresh_channel();
    auto outcome = d->call("plugin:updater|download_and_install",
                           {{"rid", rid}, {"onEvent", channel_arg(channel)}}, sink_);
    EXPECT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.error, HasSubstr("The signature verification failed"));
    // events() still requires the channel to have been ended; a rejected download must not report
    // Finished.
    for (const auto& event : events(channel)) EXPECT_NE(event.at("event"), "Finished");
    EXPECT_TRUE(launches().empty());
    // The updates folder stays empty, so rejected bytes are neither kept nor partially left on
    // disk.
    EXPECT_TRUE(files_in_updates().empty());
  }
}

TEST_F(UpdaterService, DownloadFailuresAreReported) {
  const std::string installer = installer_payload("big");
  struct Case {
    const char* name;
    Route route;
    std::uint64_t limit;
    const char* error;
  };
  // The size limit must hold whether the length is announced up front or only known as bytes
  // arrive. 1u << 30 (1073741824 bytes) is far above the payload, so the other cases fail for
  // their own reasons.
  for (const auto& c : std::vector<Case>{
           {"too large, announced", Route::ok(installer), 1000, "larger than the limit of 1000 bytes"},
           {"too large, unannounced", Route::ok(installer, true), 1000,
            "larger than the limit of 1000 bytes"},
           {"gone", Route::status_only(404), 1u << 30, "404"},
           {"redirect off loopback", Route::redirect("http://releases.example.com/setup"), 1u << 30,
            "must use https"},
       }) {
    SCOPED_TRACE(c.name);
    publish(installer, key_->signature(installer));
    // Overwrites the download route that publish() just set, keeping the feed's valid signature.
    server_.route("/download/korvani-setup", c.route);
    auto cfg = config();
    cfg.max_download_bytes = c.limit;
    auto d = dispatcher(cfg);
    const auto rid = checked_rid(*d);

    const auto channel = fresh_channel();
    auto outcome = d->call("plugin:updater|download_and_install",
                           {{"rid", rid}, {"onEvent", channel_arg(channel)}}, sink_);
    EXPECT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.error, HasSubstr("could not download the update"));
    EXPECT_THAT(outcome.error, HasSubstr(c.error));
    EXPECT_TRUE(launches().empty());
  }
}

TEST_F(UpdaterService, FollowsRedirectsToTheInstaller) {
  const std::string installer = installer_payload("redirected");
  publish(installer, key_->signature(installer));
  // A redirect to another loopback http URL passes the URL policy and is followed.
  server_.route("/download/korvani-setup", Route::redirect(server_.url("/cdn/korvani-setup")));
  server_.route("/cdn/korvani-setup", Route::ok(installer));
  auto d = dispatcher();
  const auto rid = checked_rid(*d);

  const auto channel = fresh_channel();
  auto outcome = d->call("plugin:updater|download_and_install",
                         {{"rid", rid}, {"onEvent", channel_arg(channel)}}, sink_);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  // The announced length comes from the final response after the redirect.
  EXPECT_EQ(events(channel).front().at("data").at("contentLength"), installer.size());
  ASSERT_EQ(launches().size(), 1u);
  EXPECT_EQ(testing::read_file(launches()[0].program), installer);
}

TEST_F(UpdaterService, DownloadThenInstallInTwoSteps) {
  const std::string installer = installer_payload("two steps");
  publish(installer, key_->signature(installer));
  auto d = dispatcher();
  const auto rid = checked_rid(*d);

  const auto channel = fresh_channel();
  auto downloaded =
      d->call("plugin:updater|download", {{"rid", rid}, {"onEvent", channel_arg(channel)}}, sink_);
  ASSERT_TRUE(downloaded.ok) << downloaded.error;
  EXPECT_EQ(events(channel).back().at("event"), "Finished");
  EXPECT_TRUE(launches().empty()) << "download alone must not install";
  // A separate download returns a resource id for the verified bytes; nothing is launched yet.
  const auto bytes_rid = downloaded.value.at("rid").get<std::uint32_t>();

  // The ids must name the right kinds of resource.
  auto swapped = d->call("plugin:updater|install", {{"updateRid", bytes_rid}, {"bytesRid", rid}}, sink_);
  EXPECT_FALSE(swapped.ok);
  EXPECT_THAT(swapped.error, HasSubstr("is invalid"));

  auto installed = d->call("plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes_rid}}, sink_);
  ASSERT_TRUE(installed.ok) << installed.error;
  ASSERT_EQ(launches().size(), 1u);
  EXPECT_EQ(testing::read_file(launches()[0].program), installer);
}

TEST_F(UpdaterService, InstallRefusesBytesOfAnotherUpdate) {
  const std::string installer = installer_payload("first");
  publish(installer, key_->signature(installer));
  auto d = dispatcher();
  const auto first = checked_rid(*d);
  // Two checks of the same feed give two distinct update resources; downloaded bytes stay tied to
  // the one they were fetched for.
  const auto second = checked_rid(*d);
  auto downloaded =
      d->call("plugin:updater|download", {{"rid", first}, {"onEvent", channel_arg(fresh_channel())}}, sink_);
  ASSERT_TRUE(downloaded.ok) << downloaded.error;

  auto outcome = d->call("plugin:updater|install",
                         {{"updateRid", second}, {"bytesRid", downloaded.value.at("rid")}}, sink_);
  EXPECT_FALSE(outcome.ok);
  // Bytes from the first update must not install under the second, even though both offer the same
  // release.
  EXPECT_THAT(outcome.error, HasSubstr("another update"));
  EXPECT_TRUE(launches().empty());
}

}  // namespace
}  // namespace korvani::updater
