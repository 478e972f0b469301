// Child web views in the real main window under the test display, against a plain-HTTP site on
// loopback: placement, navigation, the refusals of a private view, and the main window's events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "app/browser/browser_rules.hpp"
#include "app/browser/browser_sessions.hpp"
#include "platform/shell/gtk/gtk_window_shell.hpp"
#include "testing/app/tone_stream_fixture.hpp"
#include "testing/gtk_window_probe.hpp"
#include "testing/loopback_test_site.hpp"

namespace zuvo::app::browser {
namespace {

namespace gtk = platform::shell::gtk;
using namespace std::chrono_literals;

constexpr std::string_view probe_title = "browser window probe";

// Every page reports what it sees of the application and of its storage into the site's log.
constexpr std::string_view report_script = R"js(
<script>
const zuvoHandler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zuvo);
function report(what) { return fetch("/report?" + what); }
</script>)js";

void script_the_site(testing::LoopbackTestSite& site) {
    const std::string head = std::string(report_script);
    site.set_html(
        "/",
        head +
            R"site(<title>Home</title><body style="background: #2a6"><h1>A page in a child view</h1></body><script>report("home&handler=" + zuvoHandler);</script>)site");
    site.set_html("/second", "<title>Second</title>");
    site.set_html("/credentials-link",
                  head + R"site(<title>Link</title><a id="away" href="https://u@host.example/">away</a>
<script>addEventListener("load", () => { document.getElementById("away").click(); report("clicked"); });</script>)site");
    site.set_page("/redirect", {302, {{"Location", "https://u@host.example/"}}, ""});
    site.set_page("/redirect-with-credentials",
                  {302, {{"Location", "http://u:secret@" + site.url("/second").substr(7)}}, ""});
    site.set_page("/download", {200,
                                {{"Content-Type", "application/octet-stream"},
                                 {"Content-Disposition", "attachment; filename=\"zuvo-browser-test.bin\""}},
                                "bytes"});
    site.set_html("/popup", head + R"site(<title>Popup</title><script>
addEventListener("load", () => { const opened = window.open("/second", "_blank"); report("popup&opened=" + (opened !== null)); });
</script>)site");
    site.set_html("/permission", head + R"site(<title>Permission</title><script>
Promise.resolve().then(() => Notification.requestPermission())
  .then((answer) => report("permission=" + answer), (failure) => report("permission=failed&" + failure));
</script>)site");
    site.set_html("/media", head + R"site(<title>Media</title>
<img src="zuvo-media://localhost/picture" onload="report('media=loaded')" onerror="report('media=failed')">)site");
    site.set_html("/store", head + R"site(<title>Store</title><script>
report("store&cookie=" + encodeURIComponent(document.cookie) + "&local=" + (localStorage.getItem("kept") || ""))
  .then(() => { document.cookie = "kept=cookie; max-age=3600"; localStorage.setItem("kept", "local"); report("stored"); });
</script>)site");
}

// Drives the sessions from a thread of its own, each step run on the main thread.
class BrowserDriver {
public:
    BrowserDriver(gtk::GtkWindowShell& shell, BrowserSessions& sessions)
        : m_shell(shell), m_sessions(sessions) {}

    template <typename Step>
    auto on_main(Step step) {
        std::promise<decltype(step())> done;
        auto future = done.get_future();
        m_shell.post_to_main_thread([&] {
            if constexpr (std::is_void_v<decltype(step())>) {
                step();
                done.set_value();
            } else {
                done.set_value(step());
            }
        });
        return future.get();
    }

    std::expected<std::string, std::string> attach(const std::string& url,
                                                   records::BrowserBounds bounds = {0, 0, 400, 300}) {
        return on_main([&] {
            return m_sessions.open_session(m_sessions.generation(), m_shell,
                                           AttachRequest{url, bounds, std::nullopt});
        });
    }

    std::expected<records::BrowserStatus, std::string> status(const std::string& id) {
        return on_main([&] { return m_sessions.status(id); });
    }

    // The status once the page at that address has finished loading.
    records::BrowserStatus loaded(const std::string& id, const std::string& url) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::expected<records::BrowserStatus, std::string> shown;
        do {
            std::this_thread::sleep_for(50ms);
            shown = status(id);
        } while (shown && (shown->loading || shown->url != url) &&
                 std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(shown) << shown.error();
        return shown.value_or(records::BrowserStatus{});
    }

    std::vector<testing::ChildViewFacts> views() {
        return on_main([] { return testing::child_view_facts(probe_title); });
    }

    // The first view's drawn rectangle once the window has laid it out as expected, or as it is
    // after a few seconds.
    std::tuple<int, int, int, int> drawn_at(std::tuple<int, int, int, int> expected) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::tuple<int, int, int, int> drawn;
        do {
            std::this_thread::sleep_for(50ms);
            const auto shown = views();
            if (!shown.empty()) {
                drawn = std::tuple(shown[0].x, shown[0].y, shown[0].width, shown[0].height);
            }
        } while (drawn != expected && std::chrono::steady_clock::now() < deadline);
        return drawn;
    }

    // The status once a load has ended in a failure the pane shows, or as it is after a while.
    records::BrowserStatus failed(const std::string& id) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::expected<records::BrowserStatus, std::string> shown;
        do {
            std::this_thread::sleep_for(50ms);
            shown = status(id);
        } while (shown && !shown->error && std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(shown) << shown.error();
        return shown.value_or(records::BrowserStatus{});
    }

    gtk::GtkWindowShell& shell() { return m_shell; }
    BrowserSessions& sessions() { return m_sessions; }

private:
    gtk::GtkWindowShell& m_shell;
    BrowserSessions& m_sessions;
};

class BrowserWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no display; scripts/test provides one";
        }
        auto started = testing::LoopbackTestSite::start();
        ASSERT_TRUE(started) << started.error();
        m_site = std::move(*started);
        script_the_site(*m_site);
    }

    // Opens the main window, runs the script from a thread of its own once its page has loaded,
    // and ends the loop when it returns (or after a minute, as a failure).
    void run_in_window(const std::function<void(BrowserDriver&)>& script) {
        auto sessions = std::make_shared<BrowserSessions>(url::Url::parse("http://localhost:1430/").value());
        gtk::GtkShellSettings settings;
        settings.main_window.title = std::string(probe_title);
        settings.serve_local = [](std::string_view) -> std::optional<gtk::LocalResponse> {
            const std::string page = "<!doctype html><title>main</title><p>main page</p>";
            return gtk::LocalResponse{200, "text/html", {}, {page.begin(), page.end()}};
        };
        settings.on_window_event = [sessions](std::string_view label, gtk::WindowEvent event) {
            if (label == platform::shell::main_window_label && event == gtk::WindowEvent::Resized) {
                sessions->hide_all();
            }
        };
        gtk::GtkWindowShell* shell = nullptr;
        std::thread driver;
        std::promise<void> finished;
        // As the interface does, the script attaches once the main page has loaded.
        settings.on_page_load = [&, sessions](std::string_view label, std::string_view, gtk::PageLoad load) {
            if (label != platform::shell::main_window_label) {
                return;
            }
            if (load == gtk::PageLoad::Started) {
                sessions->close_on_host_reload();
                return;
            }
            if (driver.joinable()) {
                return;
            }
            driver = std::thread([&] {
                BrowserDriver browser(*shell, *sessions);
                script(browser);
                browser.on_main([&] { sessions->close_all(); });
                shell->request_exit(platform::shell::LoopEnd::Quit, 0);
            });
        };
        auto created = gtk::GtkWindowShell::create(std::move(settings));
        ASSERT_TRUE(created) << created.error();
        shell = created->get();
        std::thread deadline([shell, ended = finished.get_future()] {
            if (ended.wait_for(90s) == std::future_status::timeout) {
                shell->request_exit(platform::shell::LoopEnd::Quit, 124);
            }
        });
        EXPECT_EQ(shell->run([](platform::shell::IpcCall call) { call.take_answer().succeed(nullptr); }), 0);
        finished.set_value();
        deadline.join();
        if (driver.joinable()) {
            driver.join();
        }
    }

    std::unique_ptr<testing::LoopbackTestSite> m_site;
};

TEST_F(BrowserWindow, AViewIsPlacedWhenShownAndBrowsesBackForwardAndReloads) {
    run_in_window([this](BrowserDriver& browser) {
        const auto id = browser.attach(m_site->url("/"), {100, 50, 5000, 5000});
        ASSERT_TRUE(id) << id.error();
        ASSERT_EQ(browser.views().size(), 1U);
        EXPECT_FALSE(browser.views()[0].visible);
        const auto home = browser.loaded(*id, m_site->url("/"));
        EXPECT_EQ(home.title, "Home");
        EXPECT_EQ(home.error, std::nullopt);
        ASSERT_TRUE(m_site->wait_for("/report?home"));
        EXPECT_EQ(m_site->wait_for("/report?home")->target, "/report?home&handler=undefined");

        EXPECT_TRUE(browser.on_main([&] {
            return browser.sessions().set_bounds(*id, {100, 50, 5000, 5000}, true);
        }));
        const auto shown = browser.views();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_TRUE(shown[0].visible);
        EXPECT_EQ(browser.drawn_at({100, 50, 1100, 750}), std::tuple(100, 50, 1100, 750));
        // A view smaller than the room left holds its own size rather than the rest of the window.
        EXPECT_TRUE(browser.on_main([&] {
            return browser.sessions().set_bounds(*id, {50, 50, 200, 100}, true);
        }));
        EXPECT_EQ(browser.drawn_at({50, 50, 200, 100}), std::tuple(50, 50, 200, 100));
        const auto artifacts = std::filesystem::path(ZUVO_BINARY_DIR) / "test-artifacts";
        std::filesystem::create_directories(artifacts);
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(browser.on_main([&] {
            return testing::save_gtk_window_screenshot(probe_title, artifacts / "browser-child-view.png");
        }));
        EXPECT_EQ(browser.on_main([&] {
            return browser.sessions().set_bounds(*id, {1200, 0, 10, 10}, true);
        }),
                  std::unexpected(std::string(viewport_text)));
        EXPECT_FALSE(browser.views()[0].visible);

        ASSERT_TRUE(
            browser.on_main([&] { return browser.sessions().navigate(*id, m_site->url("/second")); }));
        EXPECT_EQ(browser.loaded(*id, m_site->url("/second")).title, "Second");
        ASSERT_TRUE(
            browser.on_main([&] { return browser.sessions().act(*id, records::BrowserAction::Back); }));
        EXPECT_EQ(browser.loaded(*id, m_site->url("/")).title, "Home");
        ASSERT_TRUE(
            browser.on_main([&] { return browser.sessions().act(*id, records::BrowserAction::Forward); }));
        EXPECT_EQ(browser.loaded(*id, m_site->url("/second")).title, "Second");
        const auto before = m_site->requests().size();
        ASSERT_TRUE(
            browser.on_main([&] { return browser.sessions().act(*id, records::BrowserAction::Reload); }));
        browser.loaded(*id, m_site->url("/second"));
        EXPECT_GT(m_site->requests().size(), before);

        // The shell tells a move from a resize: a resize hides a shown view, a move leaves it.
        const auto show = [&] {
            EXPECT_TRUE(browser.on_main([&] {
                return browser.sessions().set_bounds(*id, {0, 0, 300, 200}, true);
            }));
            EXPECT_TRUE(browser.views()[0].visible);
        };
        show();
        browser.on_main([&] { (void)browser.shell().set_window_inner_size("main", {900, 700}); });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (browser.views()[0].visible && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_FALSE(browser.views()[0].visible);
        show();
        browser.on_main([&] { (void)browser.shell().set_outer_position("main", {37, 41}); });
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(browser.views()[0].visible);
        EXPECT_TRUE(browser.status(*id));
    });
}

TEST_F(BrowserWindow, RefusedAddressesPopUpsDownloadsPermissionsAndTheMediaSchemeDoNothing) {
    const auto downloads =
        std::filesystem::path(std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/nonexistent") /
        "Downloads" / "zuvo-browser-test.bin";
    run_in_window([this](BrowserDriver& browser) {
        const auto link = browser.attach(m_site->url("/credentials-link"));
        ASSERT_TRUE(link) << link.error();
        browser.loaded(*link, m_site->url("/credentials-link"));
        ASSERT_TRUE(m_site->wait_for("/report?clicked"));
        std::this_thread::sleep_for(300ms);
        const auto stayed = browser.status(*link);
        ASSERT_TRUE(stayed);
        EXPECT_EQ(stayed->url, m_site->url("/credentials-link"));
        EXPECT_FALSE(stayed->loading);

        ASSERT_TRUE(
            browser.on_main([&] { return browser.sessions().navigate(*link, m_site->url("/redirect")); }));
        ASSERT_TRUE(m_site->wait_for("/redirect"));
        std::this_thread::sleep_for(500ms);
        EXPECT_NE(browser.status(*link)->url, "https://u@host.example/");
        // A redirect on to a page of the same site, only with a user name in its address: the
        // engine drops the name before asking, and the page must still not be shown.
        ASSERT_TRUE(browser.on_main(
            [&] { return browser.sessions().navigate(*link, m_site->url("/redirect-with-credentials")); }));
        const auto refused = browser.failed(*link);
        EXPECT_EQ(refused.error,
                  "The website tried to send you on to an address Zuvo won't open, so it stopped there.");
        EXPECT_NE(refused.title, "Second");
        std::this_thread::sleep_for(300ms);
        EXPECT_NE(browser.status(*link)->title, "Second");

        // An address where nothing listens any more says so, and keeps the address asked for.
        auto gone = testing::LoopbackTestSite::start();
        ASSERT_TRUE(gone) << gone.error();
        const std::string closed = (*gone)->url("/");
        gone->reset();
        ASSERT_TRUE(browser.on_main([&] { return browser.sessions().navigate(*link, closed); }));
        const auto nothing = browser.failed(*link);
        EXPECT_EQ(nothing.error,
                  "Nothing answered at 127.0.0.1: the connection was refused. Check the address, "
                  "or try again once the website is running.");
        EXPECT_FALSE(nothing.loading);

        const auto popup = browser.attach(m_site->url("/popup"));
        ASSERT_TRUE(popup);
        const auto opened = m_site->wait_for("/report?popup");
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->target, "/report?popup&opened=false");
        EXPECT_EQ(browser.on_main([] { return testing::toplevel_window_count(); }), 1);

        const auto download = browser.attach(m_site->url("/download"));
        ASSERT_TRUE(download);
        ASSERT_TRUE(m_site->wait_for("/download"));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (browser.status(*download)->error == std::nullopt &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(browser.status(*download)->error, std::string(downloads_refused_text));
        ASSERT_TRUE(
            browser.on_main([&] { return browser.sessions().act(*download, records::BrowserAction::Back); }));
        EXPECT_EQ(browser.status(*download)->error, std::nullopt);

        ASSERT_TRUE(browser.attach(m_site->url("/permission")));
        const auto permission = m_site->wait_for("/report?permission");
        ASSERT_TRUE(permission);
        EXPECT_EQ(permission->target, "/report?permission=denied");

        ASSERT_TRUE(browser.attach(m_site->url("/media")));
        const auto media = m_site->wait_for("/report?media");
        ASSERT_TRUE(media);
        EXPECT_EQ(media->target, "/report?media=failed");
    });
    EXPECT_FALSE(std::filesystem::exists(downloads));
}

TEST_F(BrowserWindow, SessionsKeepNothingForEachOtherAndGoWithTheMainPage) {
    run_in_window([this](BrowserDriver& browser) {
        const auto first = browser.attach(m_site->url("/store"));
        ASSERT_TRUE(first);
        ASSERT_TRUE(m_site->wait_for("/report?stored"));
        const auto second = browser.attach(m_site->url("/store?again"));
        ASSERT_TRUE(second);
        browser.loaded(*second, m_site->url("/store?again"));
        std::vector<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            seen.clear();
            for (const auto& request : m_site->requests()) {
                if (request.target.starts_with("/report?store&")) {
                    seen.push_back(request.target);
                    EXPECT_EQ(request.headers.count("cookie"), 0U) << request.target;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(seen, (std::vector<std::string>(2, "/report?store&cookie=&local=")));

        // Eight remain: the ninth attach closes the first.
        std::vector<std::string> ids{*first, *second};
        while (ids.size() < 9) {
            ids.push_back(browser.attach(m_site->url("/second")).value());
        }
        EXPECT_EQ(browser.on_main([&] { return browser.sessions().session_count(); }), most_browser_sessions);
        EXPECT_EQ(browser.status(ids[0]), std::unexpected(std::string(session_closed_text)));
        EXPECT_TRUE(browser.status(ids[1]));
        EXPECT_EQ(browser.views().size(), most_browser_sessions);

        // An attach that began before the main page loaded again is refused, and the load closed
        // every session.
        const std::uint64_t stale = browser.sessions().generation();
        browser.on_main([&] { browser.sessions().close_on_host_reload(); });
        EXPECT_EQ(browser.on_main([&] {
            return browser.sessions().open_session(
                stale, browser.shell(), AttachRequest{m_site->url("/"), {0, 0, 10, 10}, std::nullopt});
        }),
                  std::unexpected(std::string(host_reloaded_text)));
        EXPECT_EQ(browser.status(ids[8]), std::unexpected(std::string(session_closed_text)));
        EXPECT_TRUE(browser.views().empty());
    });
}

// A website in a child view can address Zuvo's loopback media stream server, which serves only
// under its token: the page plays relay media through the full address and nothing without it.
TEST_F(BrowserWindow, TheMediaStreamServerRefusesAChildPageWithoutItsToken) {
    const testing::ToneStream stream;
    const std::string tokened = stream.base_url() + stream.tone_path();
    const std::string origin = tokened.substr(0, tokened.find('/', std::string_view("http://").size()) + 1);
    const std::string& address = stream.tone_path();
    const auto audio = [](std::string_view name, const std::string& source) {
        return "<audio preload=\"auto\" src=\"" + source + "\" onloadedmetadata=\"report('" +
               std::string(name) + "=played')\" onerror=\"report('" + std::string(name) +
               "=refused')\"></audio>";
    };
    m_site->set_html("/stream", std::string(report_script) + "<title>Stream</title>" +
                                    audio("untokened", origin + address) +
                                    audio("guessed", origin + std::string(64, '0') + "/" + address) +
                                    audio("tokened", tokened));
    run_in_window([this](BrowserDriver& browser) {
        ASSERT_TRUE(browser.attach(m_site->url("/stream")));
        for (const auto& [name, outcome] :
             {std::pair{"untokened", "refused"}, std::pair{"guessed", "refused"},
              std::pair{"tokened", "played"}}) {
            const auto report = m_site->wait_for("/report?" + std::string(name));
            ASSERT_TRUE(report) << name;
            EXPECT_EQ(report->target, "/report?" + std::string(name) + "=" + outcome);
        }
    });
}

}  // namespace
}  // namespace zuvo::app::browser
