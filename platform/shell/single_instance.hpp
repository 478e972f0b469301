#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform::shell {

// What a second copy of the program hands to the running one.
struct InstanceArguments {
    std::vector<std::string> arguments;
    std::string working_folder;
};

// The running copy's end of single-instance forwarding: it holds the instance lock and listens
// on a per-user Unix socket until it is destroyed.
class InstanceListener {
public:
    virtual ~InstanceListener() = default;
};

struct InstanceClaim {
    // Set when this process is now the running copy; empty when its arguments went to another.
    std::unique_ptr<InstanceListener> listener;
};

// What a copy that finds another one running does with its arguments.
enum class WhenAnotherCopyRuns { HandOver, KeepThem };

// Becomes the running copy under `socket_path` (the lock file is the same path with ".lock"
// appended), or, when another copy runs, hands it `mine` (unless told to keep them) and returns
// an empty claim. `on_second_copy` runs on the listener's own thread for each copy that hands
// over.
std::expected<InstanceClaim, std::string> claim_single_instance(
    const std::filesystem::path& socket_path, const InstanceArguments& mine,
    std::function<void(InstanceArguments)> on_second_copy,
    WhenAnotherCopyRuns when_another_runs = WhenAnotherCopyRuns::HandOver);

// The per-user socket path for an application identifier: in $XDG_RUNTIME_DIR, or nothing when
// the session has no runtime folder.
std::optional<std::filesystem::path> single_instance_socket_path(std::string_view application_identifier);

}  // namespace zuvo::platform::shell
