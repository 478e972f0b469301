#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account/account_commands.hpp"
#include "app/identity/identity_operations.hpp"
#include "testing/accounts/account_service_stand_in.hpp"
#include "testing/app/account_fixture.hpp"
#include "testing/app/dispatcher_fixture.hpp"

namespace zuvo::testing {

// The account commands through the dispatcher, against the loopback stand-in of the service, with
// the identity and the saved session in one in-memory credential store. The stand-in knows Ada,
// whose key is the test key 0x11; every request must keep the stand-in's wire rules.
class AccountCommandsTest : public DispatcherTest {
protected:
    using Json = nlohmann::json;

    // A synchronous handler goes in the third field and an asynchronous one in the fourth, with
    // nullptr in the unused third field. account_status is the one synchronous entry, so it leaves
    // the fourth out. A command missing from this table cannot be reached through call(). The
    // table is static because dispatchers receive it as a span, which does not own its elements.
    static constexpr auto command_table = std::to_array<app::dispatch::DispatcherCommand>({
        {"account_accept", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_accept},
        {"account_change_password", app::dispatch::Execution::Asynchronous, nullptr,
         &app::account::account_change_password},
        {"account_create_community", app::dispatch::Execution::Asynchronous, nullptr,
         &app::account::account_create_community},
        {"account_forgot", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_forgot},
        {"account_invitation", app::dispatch::Execution::Asynchronous, nullptr,
         &app::account::account_invitation},
        {"account_invitations", app::dispatch::Execution::Asynchronous, nullptr,
         &app::account::account_invitations},
        {"account_invite", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_invite},
        {"account_login", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_login},
        {"account_logout", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_logout},
        {"account_me", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_me},
        {"account_register", app::dispatch::Execution::Asynchronous, nullptr,
         &app::account::account_register},
        {"account_resend", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_resend},
        {"account_reset", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_reset},
        {"account_revoke_invitation", app::dispatch::Execution::Asynchronous, nullptr,
         &app::account::account_revoke_invitation},
        {"account_slug_available", app::dispatch::Execution::Asynchronous, nullptr,
         &app::account::account_slug_available},
        {"account_status", app::dispatch::Execution::Synchronous, &app::account::account_status},
        {"account_verify", app::dispatch::Execution::Asynchronous, nullptr, &app::account::account_verify},
        {"enterprise_login_gate", app::dispatch::Execution::Asynchronous, nullptr,
         &app::account::enterprise_login_gate},
    });

    void SetUp() override {
        auto started = AccountServiceStandIn::start();
        ASSERT_TRUE(started) << started.error();
        service = std::move(*started);
        fixture.build_host(service->origin(), service->certificate_authority_pem());
        use(fixture);
        service->add_account(ada());
    }

    // Calls from now on reach this fixture's account host and identity.
    void use(AccountFixture& chosen) {
        // Starts from an empty set of states so that nothing of the previous fixture remains
        // registered. call() makes a new dispatcher every time, so the next call already sees the
        // switch.
        m_states = std::make_shared<app::dispatch::ManagedStates>();
        m_states->manage(chosen.host);
        // The fixture owns the identity host through a unique_ptr, so this shared_ptr has a
        // deleter that does nothing; a normal one would delete the host twice. The chosen fixture
        // must therefore outlive its use here, and after identity.rebuild_host() the registered
        // pointer is stale until use() is called again.
        m_states->manage(std::shared_ptr<app::identity::IdentityHost>(chosen.identity.host.get(),
                                                                      [](app::identity::IdentityHost*) {}));
    }

    void TearDown() override {
        if (service) {
            // The message after << is evaluated only when the expectation fails, so front() is not
            // reached on an empty list.
            EXPECT_TRUE(service->faults().empty()) << service->faults().front();
        }
    }

    // The fields must agree with one another: 64 digits of '1' are the hex form of 32 bytes of
    // 0x11, the byte the public key is derived from. The password begins and ends with a space, so
    // a command that trimmed it would not log in. The second community has no name, which gives
    // tests that case as well.
    static StandInAccount ada() {
        StandInAccount account;
        account.id = "acct-1";
        account.email = "ada@example.com";
        account.password = " correct horse ";
        account.display_name = "Ada";
        account.secret_key = std::string(64, '1');
        account.public_key = IdentityFixture::public_key_of(0x11);
        account.communities = {
            Json{{"host", "one.example"},
                 {"role", "owner"},
                 {"relay_url", "wss://one.example"},
                 {"name", "One"}},
            Json{{"host", "two.example"}, {"role", "member"}, {"relay_url", "wss://two.example"}}};
        return account;
    }

    // The success value or the failure text of one call.
    Json call(const std::string& command, Json payload = Json::object()) {
        auto commands = dispatcher(command_table);
        auto page = std::make_shared<RecordingPage>();
        auto invocation = make_call(command, std::move(payload), page);
        EXPECT_TRUE(commands.route_invoke(invocation));
        const auto answers = answers_of(*page);
        // answers_of returns what it has after at most ten seconds, so an empty list means the
        // command did not answer in time. Any count other than one marks the test failed and
        // yields a JSON null, which lets the test go on to its own comparisons.
        if (answers.size() != 1) {
            ADD_FAILURE() << command << " gave no answer";
            return nullptr;
        }
        if (answers[0].kind == platform::shell::AnswerKind::Failure) {
            // Wrapped in an object of the same shape as failure() builds, so a test can compare
            // the result of call() with failure("some text") directly.
            return Json{{"failure", answers[0].value}};
        }
        return answers[0].value;
    }
    static Json failure(const std::string& text) { return Json{{"failure", text}}; }
    static Json unconfigured_failure() {
        return failure("This copy of Zuvo has no account service configured.");
    }
    static Json unreachable_failure() {
        return failure("Zuvo couldn't reach the account service. Check your connection and try again.");
    }
    static Json sign_in_again_failure() { return failure("Sign in again to continue."); }

    // The defaults must stay equal to the email and password in ada(), spaces included.
    Json login(const std::string& email = "ada@example.com",
               const std::string& password = " correct horse ") {
        return call("account_login", {{"email", email}, {"password", password}});
    }

    // Takes the fixture as an argument so that a test which switched to a second one with use()
    // can check the identity held there.
    static std::optional<std::string> identity_key(const AccountFixture& of) {
        return app::identity::identity_restore_check(*of.identity.host).value();
    }
    std::optional<std::string> identity_key() const { return identity_key(fixture); }

    // Joins method and target with one space, giving texts such as "GET /path", so a test can
    // compare the whole list of requests in one step.
    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const auto& request : service->relay().requests()) {
            seen.push_back(request.method + " " + request.target);
        }
        return seen;
    }

    AccountFixture fixture;
    std::unique_ptr<AccountServiceStandIn> service;
};

}  // namespace zuvo::testing
