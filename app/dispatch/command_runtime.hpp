#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace zuvo::app::dispatch {

// Where command work runs: asynchronous commands as tasks on `tasks`, their blocking parts on
// `blocking`.
struct CommandRuntime {
    boost::asio::any_io_executor tasks;
    boost::asio::any_io_executor blocking;
};

}  // namespace zuvo::app::dispatch
