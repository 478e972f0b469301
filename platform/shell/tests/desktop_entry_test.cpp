/*
 * Checks the desktop entry text, the edit of the default handler list, and the registration that
 * writes both under a data and a config folder. The first two tests work on returned strings
 * alone; the later ones run register_deep_link_schemes in a temporary folder and read the files it
 * leaves there. They build their input with the registration helper, so they share its file name
 * and scheme.
 */
#include "platform/shell/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::platform::shell {
namespace {

using zuvo::testing::read_file;

DeepLinkRegistration registration(std::filesystem::path program) {
    DeepLinkRegistration made;
    made.product_name = "Zuvo";
    made.desktop_file_name = "zuvo.desktop";
    made.program = std::move(program);
    made.schemes = {"zuvo"};
    return made;
}

TEST(DesktopEntry, StartsTheProgramWithTheLinkAndQuotesItsPath) {
    struct Case {
        std::string program;
        std::string exec;
    };
    // Two layers of escaping meet in the last case. Quoting puts one backslash before a dollar
    // sign, backquote, double quote or backslash, and the entry's string format then doubles each
    // backslash: a dollar sign ends up with two in front, and a single backslash becomes four. A
    // percent sign is doubled, as a single one starts a field code such as %u.
    for (const Case& item : std::initializer_list<Case>{
             {"/usr/bin/zuvo", R"(Exec="/usr/bin/zuvo" %u)"},
             {"/opt/My Apps/zuvo", R"(Exec="/opt/My Apps/zuvo" %u)"},
             {"/opt/100%/$HOME/`x`/a\"b\\c", R"(Exec="/opt/100%%/\\$HOME/\\`x\\`/a\\"b\\\\c" %u)"},
         }) {
        const auto text = desktop_entry_text(registration(item.program));
        ASSERT_TRUE(text.has_value());
        EXPECT_NE(text->find("\n" + item.exec + "\n"), std::string::npos) << *text;
        EXPECT_NE(text->find("\nMimeType=x-scheme-handler/zuvo;\n"), std::string::npos);
    }
    // A line break in the path would start a second Exec line in the entry, so no text is made at
    // all.
    EXPECT_FALSE(desktop_entry_text(registration("/tmp/evil\nExec=/bin/sh")).has_value());
}

TEST(DesktopEntry, BecomesTheSchemesDefaultHandlerKeepingOtherAssociations) {
    const std::string before =
        "[Added Associations]\nx-scheme-handler/zuvo=other.desktop;\n\n"
        "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/zuvo=old.desktop\n";
    // Only the [Default Applications] section changes: the old handler goes and the new one stands
    // first under the heading, while the same key under [Added Associations] stays.
    EXPECT_EQ(with_default_scheme_handlers(before, registration("/usr/bin/zuvo")),
              "[Added Associations]\nx-scheme-handler/zuvo=other.desktop;\n\n"
              "[Default Applications]\nx-scheme-handler/zuvo=zuvo.desktop\ntext/html=browser.desktop\n");
    EXPECT_EQ(with_default_scheme_handlers("", registration("/usr/bin/zuvo")),
              "[Default Applications]\nx-scheme-handler/zuvo=zuvo.desktop\n");
}

TEST(DesktopEntry, RegistersIntoTheUsersFolders) {
    testing::TemporaryFolder folder;
    ASSERT_TRUE(
        register_deep_link_schemes(registration("/usr/bin/zuvo"), folder / "data", folder / "config"));
    // The second run meets its own earlier result and must not add the handler line twice.
    ASSERT_TRUE(
        register_deep_link_schemes(registration("/usr/bin/zuvo"), folder / "data", folder / "config"));
    EXPECT_NE(read_file(folder / "data" / "applications" / "zuvo.desktop").find("Exec=\"/usr/bin/zuvo\" %u"),
              std::string::npos);
    EXPECT_EQ(read_file(folder / "config" / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/zuvo=zuvo.desktop\n");
}

TEST(DesktopEntry, WritesOnlyWhatChangedInstallsTheIconAndLeavesLinksAlone) {
    testing::TemporaryFolder folder;
    DeepLinkRegistration with_icon = registration("/usr/bin/zuvo");
    with_icon.icon_name = "zuvo";
    with_icon.icon_png = "\x89PNG not really";
    // The size also names the icon's folder, so 256 leads to 256x256 below.
    with_icon.icon_size = 256;
    ASSERT_TRUE(register_deep_link_schemes(with_icon, folder / "data", folder / "config"));
    const auto entry = folder / "data" / "applications" / "zuvo.desktop";
    const auto icon = folder / "data" / "icons" / "hicolor" / "256x256" / "apps" / "zuvo.png";
    EXPECT_NE(read_file(entry).find("\nIcon=zuvo\n"), std::string::npos);
    EXPECT_EQ(read_file(icon), with_icon.icon_png);

    // A second name for each file tells whether it was replaced: a rewrite renames a new file in.
    const auto mimeapps = folder / "config" / "mimeapps.list";
    for (const auto& path : {entry, icon, mimeapps}) {
        std::filesystem::create_hard_link(path, path.string() + ".witness");
    }
    ASSERT_TRUE(register_deep_link_schemes(with_icon, folder / "data", folder / "config"));
    for (const auto& path : {entry, icon, mimeapps}) {
        // An untouched file still has two names; a replaced one would be a new file with a count
        // of 1.
        EXPECT_EQ(std::filesystem::hard_link_count(path), 2u) << path << " was rewritten unchanged";
    }

    // A link (a dotfile manager's, say) is neither replaced nor written through.
    std::filesystem::remove(mimeapps);
    // This list lacks the zuvo line, so the registration has something to change and cannot pass
    // the link over as already up to date.
    zuvo::testing::write_file(folder / "managed.list", "[Default Applications]\n");
    std::filesystem::create_symlink(folder / "managed.list", mimeapps);
    const auto refused = register_deep_link_schemes(with_icon, folder / "data", folder / "config");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("is a link"), std::string::npos) << refused.error();
    EXPECT_TRUE(std::filesystem::is_symlink(mimeapps));
    EXPECT_EQ(read_file(folder / "managed.list"), "[Default Applications]\n");
}

}  // namespace
}  // namespace zuvo::platform::shell
