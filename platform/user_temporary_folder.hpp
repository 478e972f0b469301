#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zuvo::platform {

// A folder of this user alone inside the system temporary folder ($TMPDIR, else /tmp), which
// every user shares: `name`, "-" and the user id, created with the private mode (the temporary
// folder itself with any missing parents). An entry of that name that is a link, not a folder,
// another user's or writable by others fails with std::errc::permission_denied, so nobody else
// can have planted it.
std::expected<std::filesystem::path, std::error_code> open_user_temporary_folder(std::string_view name);

// The same checks for a folder named exactly `name`, for a name that others expect as it is.
std::expected<std::filesystem::path, std::error_code> open_named_temporary_folder(std::string_view name);

}  // namespace zuvo::platform
