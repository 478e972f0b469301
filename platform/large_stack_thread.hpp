#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace zuvo::platform {

// Runs the work on a new thread with a stack of `stack_bytes`, named `name` (the system keeps
// its first 15 bytes), and waits for it to end. Fails with the system's description when the
// thread cannot be created; the work has then not run.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::string_view name,
                                                          std::function<void()> work);

}  // namespace zuvo::platform
