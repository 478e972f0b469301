/*
 * Runs the updater's check, download and install steps against a feed and a package held in a map,
 * with a temporary file as the installed program. Each test fills the map, builds an updater that
 * treats 0.7.8 as the running version, and looks at the returned values and the program file. The
 * map is read at fetch time, so entries may be changed between steps. Errors are compared as exact
 * text to show which step refused.
 */
#include "platform/shell/updater.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "platform/shell/tests/minisign_signer.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::platform::shell {
namespace {

using zuvo::testing::read_file;

using test_signing::base64;
using test_signing::Signer;

const std::string feed_url = "https://updates.zuvo.invalid/download/preview/latest.json";
const std::string package_url = "https://updates.zuvo.invalid/zuvo-0.7.9";
const std::string package = "#!/bin/sh\necho the new zuvo\n";

// Splices its arguments into the JSON without escaping, so they must not contain quotes or
// backslashes. The version and target can be varied to make feeds that are invalid or meant for
// another platform.
std::string feed(std::string_view version, std::string_view signature,
                 std::string_view target = "linux-x86_64") {
    return R"({"version":")" + std::string(version) +
           R"(","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",)" + R"("platforms":{")" +
           std::string(target) + R"(":{"url":")" + package_url + R"(","signature":")" +
           std::string(signature) + R"("}}})";
}

// The feed and the package are served from memory; nothing leaves the machine.
class UpdaterTest : public ::testing::Test {
protected:
    // The fetch function captures the fixture, so the updater must not outlive the test. It
    // reports a missing address and an oversized body as errors, as a real fetch would.
    Updater make_updater() {
        UpdaterSettings settings{
            {feed_url}, base64(m_signer.public_key_file()), "0.7.8", "linux-x86_64", m_folder / "zuvo"};
        return Updater(
            std::move(settings),
            [this](const std::string& url, std::size_t largest) -> std::expected<std::string, std::string> {
                const auto found = m_served.find(url);
                if (found == m_served.end()) {
                    return std::unexpected("The server answered with status 404");
                }
                if (found->second.size() > largest) {
                    return std::unexpected("The download is larger than allowed");
                }
                return found->second;
            });
    }

    // Gives install a file to replace, and lets the refusal tests see that its contents stayed the
    // same. The temporary stream closes at the end of the statement, so the text is on disk before
    // the test starts.
    void SetUp() override { std::ofstream(m_folder / "zuvo") << "the old zuvo"; }

    Signer m_signer;
    zuvo::testing::TemporaryFolder m_folder;
    std::map<std::string, std::string> m_served;
};

TEST_F(UpdaterTest, InstallsAPackageWhoseSignatureVerifies) {
    m_served[feed_url] = feed("0.7.9", base64(m_signer.sign(package, true)));
    m_served[package_url] = package;
    Updater updater = make_updater();
    EXPECT_FALSE(updater.install().has_value()) << "nothing is installed before a verified download";

    // Two layers need checking: the outer one says whether the check succeeded, the inner one
    // whether it found a release.
    const auto release = updater.check();
    ASSERT_TRUE(release.has_value()) << release.error();
    ASSERT_TRUE(release->has_value());
    EXPECT_EQ((*release)->version, "0.7.9");
    EXPECT_EQ((*release)->notes, "Fixes");
    const auto downloaded = updater.download();
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
    const auto installed = updater.install();
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(read_file(m_folder / "zuvo"), package);
    const auto permissions = std::filesystem::status(m_folder / "zuvo").permissions();
    // Replacing the contents is not enough, because the new program must also be executable by its
    // owner.
    EXPECT_NE(permissions & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST_F(UpdaterTest, RefusesAPackageWithABadSignature) {
    const Signer stranger;
    struct Case {
        std::string name;
        std::string signature;
        std::string served_package;
        std::string error;
    };
    // The first case has a sound signature from the wrong key, the second has the right key but
    // altered bytes, and the third fails before any verification because the signature cannot be
    // parsed.
    for (const Case& item : std::vector<Case>{
             {"another key", base64(stranger.sign(package, true)), package,
              "The update was signed with another key"},
             {"changed package", base64(m_signer.sign(package, true)), package + "rm -rf ~\n",
              "The update signature does not verify"},
             {"not a signature", "c2lnbmF0dXJl", package, "Invalid update signature"},
         }) {
        m_served[feed_url] = feed("0.7.9", item.signature);
        m_served[package_url] = item.served_package;
        Updater updater = make_updater();
        // The check still succeeds, since the signature is only carried along at this step and is
        // first parsed by the download.
        ASSERT_TRUE(updater.check().has_value()) << item.name;
        const auto downloaded = updater.download();
        ASSERT_FALSE(downloaded.has_value()) << item.name;
        EXPECT_EQ(downloaded.error(), item.error) << item.name;
        // The failed download must leave nothing to install, and the old program must still be in
        // place.
        EXPECT_FALSE(updater.install().has_value()) << item.name;
        EXPECT_EQ(read_file(m_folder / "zuvo"), "the old zuvo") << item.name;
    }
}

TEST_F(UpdaterTest, OffersOnlyANewerReleaseForThisPlatform) {
    const std::string signature = base64(m_signer.sign(package, true));
    struct Case {
        std::string feed;
        bool offered;
    };
    // Against 0.7.8, the version 0.8.0-beta.1 is newer because its minor number is higher, while
    // 0.7.8-rc.1 comes before the plain 0.7.8. The last feed is newer but has no entry for this
    // platform, which counts as no update and not as an error.
    for (const Case& item : std::vector<Case>{{feed("0.7.9", signature), true},
                                              {feed("0.8.0-beta.1", signature), true},
                                              {feed("0.7.8", signature), false},
                                              {feed("0.7.8-rc.1", signature), false},
                                              {feed("0.7.7", signature), false},
                                              {feed("0.7.9", signature, "windows-x86_64"), false}}) {
        m_served[feed_url] = item.feed;
        Updater updater = make_updater();
        const auto release = updater.check();
        ASSERT_TRUE(release.has_value()) << release.error();
        EXPECT_EQ(release->has_value(), item.offered) << item.feed;
    }
    // These are cut-off JSON, a version that is not numeric, and a version of the wrong JSON type.
    // Each must be an error, so that a broken feed is not mistaken for being up to date.
    for (const std::string& broken :
         {std::string("{"), feed("seven", signature), std::string(R"({"version":1})")}) {
        m_served[feed_url] = broken;
        Updater updater = make_updater();
        EXPECT_FALSE(updater.check().has_value()) << broken;
    }
    // With the entry gone the fetch reports a 404, and the updater must pass on that text behind
    // its own prefix.
    m_served.erase(feed_url);
    Updater unreachable = make_updater();
    const auto failed = unreachable.check();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "Could not fetch the update feed: The server answered with status 404");
}

}  // namespace
}  // namespace zuvo::platform::shell
