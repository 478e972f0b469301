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
    return {"Zuvo", "zuvo.desktop", std::move(program), {"zuvo"}};
}

TEST(DesktopEntry, StartsTheProgramWithTheLinkAndQuotesItsPath) {
    struct Case {
        std::string program;
        std::string exec;
    };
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
    EXPECT_FALSE(desktop_entry_text(registration("/tmp/evil\nExec=/bin/sh")).has_value());
}

TEST(DesktopEntry, BecomesTheSchemesDefaultHandlerKeepingOtherAssociations) {
    const std::string before =
        "[Added Associations]\nx-scheme-handler/zuvo=other.desktop;\n\n"
        "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/zuvo=old.desktop\n";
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
    ASSERT_TRUE(
        register_deep_link_schemes(registration("/usr/bin/zuvo"), folder / "data", folder / "config"));
    EXPECT_NE(read_file(folder / "data" / "applications" / "zuvo.desktop").find("Exec=\"/usr/bin/zuvo\" %u"),
              std::string::npos);
    EXPECT_EQ(read_file(folder / "config" / "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/zuvo=zuvo.desktop\n");
}

}  // namespace
}  // namespace zuvo::platform::shell
