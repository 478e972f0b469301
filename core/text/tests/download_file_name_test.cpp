/*
 * Checks one function that judges whether a name may be used for a file and another that builds
 * numbered variants of a name, both from tables of examples.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text/download_file_name.hpp"

namespace zuvo::text {
namespace {

TEST(DownloadFileName, UsableNamesFollowTheStrictestDesktop) {
    struct Case {
        std::string name;
        bool usable;
    };
    // Device names are refused in either case and with an extension, judged on the part before the
    // first dot with trailing spaces dropped: "nul .txt" counts as "nul". "COM0", "COM10" and
    // "CONSOLE" are no such names.
    const Case cases[] = {
        {"report.agent.png", true},
        {"my report.agent.json", true},
        {"\xC3\xA9t\xC3\xA9.jpg", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"trailing ", false},
        {"trailing.", false},
        {"CON.agent.png", false},
        {"con", false},
        {"Lpt9.txt", false},
        {"nul .txt", false},
        {"COM0.txt", true},
        {"CONSOLE.txt", true},
        {"COM10.txt", true},
        {"a:b.agent.png", false},
        {"a/b", false},
        {"a\\b", false},
        {"what?", false},
        {"quote\"", false},
        {"star*", false},
        {"pipe|", false},
        {"<less", false},
        {"more>", false},
        {"tab\there", false},
        {"del\x7F", false},
        {"c1\xC2\x85", false},
        {"bidi\xE2\x80\xAEgnp.exe", false},
        {"mark\xE2\x80\x8F", false},
        {"isolate\xE2\x81\xA6", false},
        {"arabic\xD8\x9C", false},
        {"broken\xC3", false},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(is_usable_file_name(entry.name), entry.usable) << entry.name;
    }
}

TEST(DownloadFileName, VariantsNumberTheStemAndKeepTheExtension) {
    struct Case {
        std::string name;
        unsigned index;
        std::string candidate;
    };
    // Index 0 leaves the name alone. The number goes before the last extension, except that
    // ".agent." and what follows it stay together, from its first occurrence. A leading dot begins
    // no extension, so ".agent.png" is numbered at its end, and the final dot of "notes." is
    // dropped.
    const Case cases[] = {
        {"report.agent.png", 0, "report.agent.png"},
        {"report.agent.png", 2, "report (2).agent.png"},
        {"photo.jpg", 1, "photo (1).jpg"},
        {"archive.tar.gz", 1, "archive.tar (1).gz"},
        {"README", 1, "README (1)"},
        {".profile", 3, ".profile (3)"},
        {".agent.png", 1, ".agent.png (1)"},
        {"a.agent.b.agent.json", 1, "a (1).agent.b.agent.json"},
        {"notes.", 999, "notes (999)"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(download_name_candidate(entry.name, entry.index), entry.candidate) << entry.name;
    }
}

}  // namespace
}  // namespace zuvo::text
