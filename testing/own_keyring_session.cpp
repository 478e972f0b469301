#include "testing/own_keyring_session.hpp"

#include "testing/ipc_session.hpp"

namespace zuvo::testing {

OwnKeyringProgram in_own_keyring_session(const std::filesystem::path& program,
                                         std::vector<std::string> arguments) {
    // The keyring daemon reads its unlock password on standard input and names its control
    // socket in what it prints; its keyring files live below the environment's own data folder.
    std::vector<std::string> wrapped = {
        "--",
        "/bin/sh",
        "-c",
        "eval \"$(printf throwaway | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)\"; "
        "export GNOME_KEYRING_CONTROL; exec \"$@\"",
        "sh",
        program.string()};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return {"/usr/bin/dbus-run-session", std::move(wrapped)};
}

platform::Environment own_keyring_environment(const std::filesystem::path& folder) {
    platform::Environment environment = private_zuvo_environment(folder);
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    return environment;
}

}  // namespace zuvo::testing
