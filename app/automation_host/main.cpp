// Zuvo's window for end-to-end tests driven through WebDriver: WebKitWebDriver starts this program
// as its browser with "--automation" first, and the window's main web view is handed to the
// driver's session. Built with the tests only; the shipped program never takes part in automation.
#include <string_view>

#include "app/assembly/command_line.hpp"
#include "app/assembly/program_main.hpp"

int main(int argc, char** argv) {
    namespace assembly = zuvo::app::assembly;
    assembly::CommandLine line = assembly::parse_command_line(argc, argv);
    std::erase(line.arguments, std::string_view("--automation"));
    line.shell = assembly::ShellKind::Window;
    line.automation = true;
    assembly::run_program(line);
}
