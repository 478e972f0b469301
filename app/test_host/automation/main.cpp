// Zuvo's window for end-to-end tests driven through WebDriver: WebKitWebDriver starts this program
// as its browser with "--automation" first, and the window's main web view is handed to the
// driver's session. "--peers FOLDER" names what zuvo_demo_peers wrote there: the account service
// stand-in's origin and the staff API stand-in's (peers.json; staff.zuvo.example is reached on
// loopback), and the authority (authority.pem) and server certificate (server-certificate.pem)
// of the loopback peers, which this run trusts, pairings and project reads' git included.
// "--mock-capture-devices" gives the pages the web engine's generated microphone and camera, as the
// test display has no devices.
// Built with the tests only; the shipped program never takes part in automation nor trusts a test
// authority.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/assembly/command_line.hpp"
#include "app/assembly/window_program.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/test_host/account_stand_in_override.hpp"
#include "app/test_host/admin_stand_in_override.hpp"
#include "app/test_host/git_authority_override.hpp"
#include "app/test_host/pairing_authority_override.hpp"
#include "audio-client/huddle_tls_config.hpp"

namespace {

std::string peer_file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "zuvo_automation_host: cannot read " << path << "\n";
        std::exit(2);
    }
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Trusts the loopback peers whose settings are in `folder`.
void trust_peers(const std::filesystem::path& folder, zuvo::app::assembly::WindowTestHooks& hooks) {
    const nlohmann::json peers = nlohmann::json::parse(peer_file_text(folder / "peers.json"));
    const std::string authority = peer_file_text(folder / "authority.pem");
    zuvo::audio_client::trust_additional_huddle_authority(authority);
    zuvo::app::relay::trust_additional_relay_authority(authority);
    hooks.overrides = zuvo::app::test_host::account_stand_in(peers.at("accounts_origin"), authority);
    zuvo::app::test_host::add_pairing_authority(hooks.overrides, authority);
    if (peers.contains("staff_origin")) {
        zuvo::app::test_host::add_admin_stand_in(hooks.overrides, "staff.zuvo.example", authority);
    }
    zuvo::app::test_host::add_git_authority(hooks.overrides, folder / "authority.pem");
    hooks.loopback_server_certificate_pem = peer_file_text(folder / "server-certificate.pem");
}

}  // namespace

int main(int argc, char** argv) {
    namespace assembly = zuvo::app::assembly;
    assembly::CommandLine line = assembly::parse_command_line(argc, argv);
    assembly::WindowTestHooks hooks;
    hooks.automation = true;
    std::vector<std::string> arguments;
    for (std::size_t index = 0; index < line.arguments.size(); ++index) {
        if (line.arguments[index] == "--automation") {
            continue;
        }
        if (line.arguments[index] == "--mock-capture-devices") {
            hooks.mock_capture_devices = true;
            continue;
        }
        if (line.arguments[index] == "--peers" && index + 1 < line.arguments.size()) {
            trust_peers(line.arguments[++index], hooks);
            continue;
        }
        arguments.push_back(line.arguments[index]);
    }
    line.arguments = std::move(arguments);
    line.shell = assembly::ShellKind::Window;
    assembly::run_window_program(line, hooks);
}
