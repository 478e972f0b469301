/*
 * Runs a piece of work on a thread of its own, for callers that need a chosen stack size, and
 * blocks until it is done. Failures of the pthread calls that set up the thread come back as text.
 */
#include "platform/large_stack_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <system_error>

#include "platform/os_error.hpp"

namespace zuvo::platform {

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::string_view name,
                                                          std::function<void()> work) {
    struct Job {
        std::function<void()> work;
        std::string name;
    };
    // The new thread only borrows the job: it stays owned here, and the join below keeps it alive
    // until the work has ended. Linux refuses thread names longer than 15 bytes, hence the cut.
    auto job = std::make_unique<Job>(Job{std::move(work), std::string(name.substr(0, 15))});
    pthread_attr_t attributes;
    if (const int failure = ::pthread_attr_init(&attributes); failure != 0) {
        return std::unexpected(os_error_text({failure, std::system_category()}));
    }
    const int sized = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    // A refused stack size takes the place of the creation result, so no thread starts and both
    // failures share the cleanup and the error return below.
    const int created = sized != 0 ? sized
                                   : ::pthread_create(
                                         &thread, &attributes,
                                         [](void* data) -> void* {
                                             auto* running = static_cast<Job*>(data);
                                             ::pthread_setname_np(::pthread_self(), running->name.c_str());
                                             running->work();
                                             return nullptr;
                                         },
                                         job.get());
    ::pthread_attr_destroy(&attributes);
    if (created != 0) {
        return std::unexpected(os_error_text({created, std::system_category()}));
    }
    ::pthread_join(thread, nullptr);
    return {};
}

}  // namespace zuvo::platform
