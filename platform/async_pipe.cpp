/*
 * Wraps a descriptor in an Asio stream so that coroutines can wait on it. Asio's errors are
 * received as values through as_tuple rather than thrown, then turned into std::error_code for the
 * caller. The end of the stream is kept apart from failure: it is a successful read of nothing.
 */
#include "platform/async_pipe.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/write.hpp>

#include "platform/os_error.hpp"

namespace zuvo::platform {

struct AsyncPipe::Stream {
    asio::posix::stream_descriptor descriptor;
};

// release() hands the descriptor over to the Asio stream, which closes it from then on; two owners
// would close it twice.
AsyncPipe::AsyncPipe(asio::any_io_executor executor, FileDescriptor descriptor)
    : m_stream(
          std::make_unique<Stream>(Stream{asio::posix::stream_descriptor(executor, descriptor.release())})) {}

// Defaulted here, where Stream is complete, since unique_ptr must be able to delete it.
AsyncPipe::AsyncPipe(AsyncPipe&&) noexcept = default;
AsyncPipe& AsyncPipe::operator=(AsyncPipe&&) noexcept = default;
AsyncPipe::~AsyncPipe() = default;

Task<std::expected<std::string, std::error_code>> AsyncPipe::read_some(std::size_t maximum_bytes) {
    // A read of no bytes would look like the end of the stream.
    std::string bytes(maximum_bytes == 0 ? 1 : maximum_bytes, '\0');
    auto [error, received] = co_await m_stream->descriptor.async_read_some(
        asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::eof) {
        co_return std::string();
    }
    if (error) {
        co_return std::unexpected(os_error_code(error.value()));
    }
    // Cuts the buffer from the size asked for to what came: 5 bytes received of 4096 give a text
    // of 5.
    bytes.resize(received);
    co_return bytes;
}

Task<std::expected<void, std::error_code>> AsyncPipe::write_all(std::span<const std::byte> bytes) {
    auto [error, written] = co_await asio::async_write(
        m_stream->descriptor, asio::buffer(bytes.data(), bytes.size()), asio::as_tuple(asio::use_awaitable));
    if (error) {
        co_return std::unexpected(os_error_code(error.value()));
    }
    co_return std::expected<void, std::error_code>{};
}

void AsyncPipe::close() {
    boost::system::error_code ignored;
    m_stream->descriptor.close(ignored);
}

}  // namespace zuvo::platform
