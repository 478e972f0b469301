/*
 * Checks how a declared program name becomes the path to start. A program that is not bundled
 * keeps its name untouched, while a bundled one is placed below "bin" in the resource folder or
 * refused with a text that names it. The first test passes in its own folder lookups, and the
 * second relies on the default one.
 */
#include "app/plugin_host/host_program_path.hpp"

#include <gtest/gtest.h>

#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::plugin_host {
namespace {

TEST(HostProgramPath, BundledProgramsLieInTheResourceFoldersBin) {
    testing::TemporaryFolder resources;
    testing::write_file(resources / "bin" / "tool", "#!/bin/sh\n");
    // Captures the temporary folder by reference, so the folder has to outlive the lookup.
    const ResourceFolderLookup found = [&] {
        return std::expected<std::filesystem::path, std::string>(resources.path());
    };
    const ResourceFolderLookup unknown = [] {
        return std::expected<std::filesystem::path, std::string>(std::unexpected("no executable path"));
    };
    struct Case {
        std::string program;
        bool bundled;
        const ResourceFolderLookup* lookup;
        std::expected<std::filesystem::path, std::string> resolved;
    };
    // Joining a path with an absolute one drops the left side, so "/usr/bin/env" would replace
    // "bin" entirely. "helpers/../../tool" goes one level down and two up, ending beside "bin".
    const Case cases[] = {
        // Declared as is, even when a bundled file of that name exists.
        {"tool", false, &found, std::filesystem::path("tool")},
        {"/usr/bin/env", false, &unknown, std::filesystem::path("/usr/bin/env")},
        {"tool", true, &found, resources / "bin" / "tool"},
        {"helpers/tool", true, &found, resources / "bin" / "helpers" / "tool"},
        {"tool", true, &unknown, std::unexpected("Could not start tool")},
        // A bundled name never leads out of "bin".
        {"/usr/bin/env", true, &found, std::unexpected("Could not start /usr/bin/env")},
        {"../tool", true, &found, std::unexpected("Could not start ../tool")},
        {"helpers/../../tool", true, &found, std::unexpected("Could not start helpers/../../tool")},
        {"", true, &found, std::unexpected("Could not start ")},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(resolve_host_program(entry.program, entry.bundled, *entry.lookup), entry.resolved)
            << entry.program;
    }
}

TEST(HostProgramPath, TheShellsResourceFolderIsTheFolderOfTheRunningProgram) {
    // In the build tree the bundled programs lie beside the programs the build makes.
    const auto resolved = resolve_host_program("tool", true);
    ASSERT_TRUE(resolved) << resolved.error();
    // The link /proc/self/exe names the test program itself, so its folder is the expected base.
    EXPECT_EQ(*resolved, std::filesystem::canonical("/proc/self/exe").parent_path() / "bin" / "tool");
}

}  // namespace
}  // namespace zuvo::app::plugin_host
