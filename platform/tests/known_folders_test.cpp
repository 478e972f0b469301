/*
 * Checks how the user's folders are worked out from a set of environment variables, an optional
 * home from the account database and the user-dirs.dirs file. Most tests pass their own
 * Environment to resolve_known_folder, so the results do not depend on who runs them. The last one
 * goes through known_folder and the real process environment instead.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temporary_folder.hpp"

namespace zuvo::platform {
namespace {

TEST(KnownFolders, FollowTheBaseDirectoryVariablesWithHomeFallbacks) {
    const Environment bare{{"HOME", "/home/ada"}};
    const Environment configured{{"HOME", "/home/ada"},
                                 {"XDG_CONFIG_HOME", "/cfg"},
                                 {"XDG_DATA_HOME", "/data"},
                                 {"XDG_CACHE_HOME", "/cache"}};
    // Relative and empty values count as unset, so each of these three falls back to its default
    // below HOME, just as in the bare environment.
    const Environment relative{{"HOME", "/home/ada"},
                               {"XDG_CONFIG_HOME", "cfg"},
                               {"XDG_DATA_HOME", ""},
                               {"XDG_CACHE_HOME", "./cache"}};
    // The cases point at the environments above instead of copying them, so those must stay alive
    // for the whole loop.
    struct Case {
        const Environment* environment;
        KnownFolder folder;
        const char* expected;
    };
    const Case cases[] = {
        {&bare, KnownFolder::Home, "/home/ada"},
        {&bare, KnownFolder::RoamingData, "/home/ada/.config"},
        {&bare, KnownFolder::LocalData, "/home/ada/.local/share"},
        {&bare, KnownFolder::Cache, "/home/ada/.cache"},
        {&bare, KnownFolder::Downloads, "/home/ada/Downloads"},
        {&configured, KnownFolder::RoamingData, "/cfg"},
        {&configured, KnownFolder::LocalData, "/data"},
        {&configured, KnownFolder::Cache, "/cache"},
        {&relative, KnownFolder::RoamingData, "/home/ada/.config"},
        {&relative, KnownFolder::LocalData, "/home/ada/.local/share"},
        {&relative, KnownFolder::Cache, "/home/ada/.cache"},
    };
    for (const auto& test_case : cases) {
        // No account home is given, so the expected paths can come only from the variables.
        EXPECT_EQ(resolve_known_folder(test_case.folder, *test_case.environment, std::nullopt),
                  std::filesystem::path(test_case.expected))
            << test_case.expected;
    }
}

TEST(KnownFolders, HomeComesFromTheAccountDatabaseOrNowhere) {
    // HOME is absent, empty or relative: three ways of being unusable, which must all lead to the
    // account's home.
    const Environment cases[] = {{}, {{"HOME", ""}}, {{"HOME", "relative/home"}}};
    for (const auto& environment : cases) {
        EXPECT_EQ(
            resolve_known_folder(KnownFolder::RoamingData, environment, std::filesystem::path("/home/bo")),
            std::filesystem::path("/home/bo/.config"));
        EXPECT_EQ(resolve_known_folder(KnownFolder::Home, environment, std::nullopt),
                  std::unexpected(KnownFolderError::HomeUnresolved));
        // The account's home is held to the same rule as HOME: a relative one is no answer, and
        // the result is an error and not a relative path.
        EXPECT_EQ(
            resolve_known_folder(KnownFolder::Cache, environment, std::filesystem::path("not/absolute")),
            std::unexpected(KnownFolderError::HomeUnresolved));
    }
}

TEST(KnownFolders, DownloadsComeFromUserDirectories) {
    testing::TemporaryFolder configuration;
    // Pointing the configuration folder at the temporary one makes the resolver read the
    // user-dirs.dirs written there and not the real user's file.
    const Environment environment{{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", configuration.path().string()}};
    // The last assignment wins and backslash escapes are undone, so the third case gives b"q and
    // not a. A relative path, a longer variable name such as $HOMEWORK, a missing closing quote or
    // a commented line gives no folder, and Downloads below HOME is used.
    const std::pair<const char*, const char*> cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Hämtade filer\"\n",
         "/home/ada/Hämtade filer"},
        {"  XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n", "/srv/incoming"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\\\"q\"\n", "/home/ada/b\"q"},
        {"XDG_DOWNLOAD_DIR=\"relative/place\"\n", "/home/ada/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK\"\n", "/home/ada/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", "/home/ada/Downloads"},
        {"# XDG_DOWNLOAD_DIR=\"/commented\"\n", "/home/ada/Downloads"},
    };
    for (const auto& [content, expected] : cases) {
        // Each case replaces the whole file, so nothing from the case before can supply the
        // answer. The stream closes at the end of the statement, before the file is read.
        std::ofstream(configuration / "user-dirs.dirs", std::ios::trunc) << content;
        EXPECT_EQ(resolve_known_folder(KnownFolder::Downloads, environment, std::nullopt),
                  std::filesystem::path(expected))
            << content;
    }
}

TEST(KnownFolders, TheProcessEnvironmentResolves) {
    // The real home differs between machines, so this asks only that one is found and that it is
    // absolute.
    auto home = known_folder(KnownFolder::Home);
    ASSERT_TRUE(home.has_value());
    EXPECT_TRUE(home->is_absolute());
}

}  // namespace
}  // namespace zuvo::platform
