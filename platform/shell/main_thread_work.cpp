#include "platform/shell/main_thread_work.hpp"

#include <memory>

#include "platform/watch_cell.hpp"

namespace zuvo::platform::shell {

boost::asio::awaitable<bool> run_on_main_thread(WindowShell& shell, std::function<void()> work) {
    auto [done, finished] = make_watch_cell(false);
    // The sender travels with the work: set once it has run, dropped unset when the loop drops it;
    // either wakes the task.
    auto sender = std::make_shared<WatchSender>(std::move(done));
    shell.post_to_main_thread([work = std::move(work), sender = std::move(sender)]() mutable {
        work();
        sender->set(true);
        sender.reset();
    });
    co_await finished.changed();
    co_return finished.value();
}

}  // namespace zuvo::platform::shell
