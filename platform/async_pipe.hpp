#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_descriptor.hpp"
#include "platform/runtime.hpp"

namespace zuvo::platform {

// One end of a pipe (a child's standard input, output or error) read or written by coroutines
// without blocking a thread. Operations are cancellable through their cancellation slots; one
// read and one write may be in progress at a time.
class AsyncPipe {
public:
    AsyncPipe(asio::any_io_executor executor, FileDescriptor descriptor);
    AsyncPipe(AsyncPipe&&) noexcept;
    AsyncPipe& operator=(AsyncPipe&&) noexcept;
    ~AsyncPipe();

    // The next bytes, at most `maximum_bytes` (at least one); an empty text at the end of the stream.
    Task<std::expected<std::string, std::error_code>> read_some(std::size_t maximum_bytes);
    Task<std::expected<void, std::error_code>> write_all(std::span<const std::byte> bytes);
    Task<std::expected<void, std::error_code>> write_all(std::string_view text) {
        return write_all(std::as_bytes(std::span(text.data(), text.size())));
    }
    // Closing a child's input is its end of input.
    void close();

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
};

}  // namespace zuvo::platform
