// The reason a website did not load, as the pane shows it: the engine's errors in a person's
// words, and nothing for a load that was only stopped.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "platform/shell/gtk/load_failure_sentences.hpp"

namespace zuvo::platform::shell::gtk {
namespace {

// One engine error and the sentence expected for it, where no value means that nothing is shown. A
// code has meaning only within its domain, so both are needed.
struct FailureCase {
    GQuark domain;
    int code;
    const char* message;
    std::optional<std::string> sentence;
};

TEST(LoadFailureSentences, NameTheHostAndWhatToDoAndStayQuietForStoppedLoads) {
    // The host must come from the address where the engine's message lacks it, as with "Socket I/O
    // timed out". A general failure quotes the message in brackets, and the last two cases are
    // stopped loads without a sentence.
    const FailureCase cases[] = {
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Could not connect to 127.0.0.1: Connection refused",
         "Nothing answered at 127.0.0.1: the connection was refused. Check the address, or try again once "
         "the "
         "website is running."},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "Error resolving “shop.invalid”",
         "No website goes by the name shop.invalid. Check the address for typing mistakes."},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Socket I/O timed out",
         "shop.invalid took too long to answer. Try again in a moment."},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, "Unacceptable TLS certificate",
         std::string(untrusted_certificate_text)},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "Message corrupt",
         "shop.invalid didn't load (Message corrupt). Check the address and try again."},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "Load request cancelled", std::nullopt},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, "Interrupted",
         std::nullopt},
    };
    for (const auto& failure : cases) {
        GError* error = g_error_new_literal(failure.domain, failure.code, failure.message);
        // The refused connection gets an address that fits its message, and port 9 does not appear
        // in the expected sentence. The other cases share shop.invalid, whose path and query must
        // stay out too.
        const std::string address =
            failure.domain == G_IO_ERROR && failure.code == G_IO_ERROR_CONNECTION_REFUSED
                ? "http://127.0.0.1:9/"
                : "https://shop.invalid/cart?id=1";
        EXPECT_EQ(load_failure_sentence(address, error), failure.sentence) << failure.message;
        g_error_free(error);
    }
    // Without an error there is nothing to explain, so a null pointer gives no sentence.
    EXPECT_EQ(load_failure_sentence("https://shop.invalid/", nullptr), std::nullopt);
}

}  // namespace
}  // namespace zuvo::platform::shell::gtk
