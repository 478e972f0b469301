#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>

#include "app/huddle_window/huddle_window.hpp"

namespace zuvo::app::huddle_window {

// The close button of the huddle window: while the huddle is connected the window stays, hidden,
// and the main window's page hears "minimize"; otherwise the window closes. Attached once, when
// the window is made.
platform::shell::CloseRequestHandler huddle_close_request_handler(platform::shell::WindowShell& shell,
                                                                  std::shared_ptr<HuddleWindow> host,
                                                                  boost::asio::any_io_executor blocking);

// Tells `actions`, once, that the window of huddle `id` is gone ("closed"). One is attached per
// `huddle_window_open`, so each call's page hears of it on its own channel.
platform::shell::DestructionHandler huddle_destruction_handler(std::string id,
                                                               platform::shell::EventChannel actions,
                                                               boost::asio::any_io_executor blocking);

}  // namespace zuvo::app::huddle_window
