/*
 * Turns the error of a failed page load into one sentence for the user, or into nothing when the
 * load was only stopped. The checks run in order and the first match wins; an error that fits none
 * of them is reported with its own message. The address contributes only its host name.
 */
#include "platform/shell/gtk/load_failure_sentences.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace zuvo::platform::shell::gtk {
namespace {

// An address that doesn't parse, or has no host, as with `about:blank`, yields "the website", so
// the sentences still read properly.
std::string host_of(std::string_view address) {
    GUri* uri = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
    const char* host = uri != nullptr ? g_uri_get_host(uri) : nullptr;
    // The host text belongs to `uri`, so it is copied before the unref below frees it.
    std::string named = host != nullptr && *host != '\0' ? host : "the website";
    if (uri != nullptr) {
        g_uri_unref(uri);
    }
    return named;
}

bool only_stopped(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

std::optional<std::string> load_failure_sentence(std::string_view address, const GError* error) {
    if (error == nullptr || only_stopped(error)) {
        return std::nullopt;
    }
    const std::string host = host_of(address);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
        return "Nothing answered at " + host +
               ": the connection was refused. Check the address, or try again once the website is running.";
    }
    // The whole domain is matched here, not one code, so an expired certificate and a failed
    // handshake get the same text.
    if (error->domain == G_TLS_ERROR) {
        return std::string(untrusted_certificate_text);
    }
    if (error->domain == G_RESOLVER_ERROR) {
        return "No website goes by the name " + host + ". Check the address for typing mistakes.";
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        return host + " took too long to answer. Try again in a moment.";
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)) {
        return "Zuvo can't reach " + host + " from this network. Check your connection and try again.";
    }
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT)) {
        return "Zuvo doesn't open websites on that port of " + host + ": it is kept for other services.";
    }
    // The fallback shows the raw message; a null one must be replaced, because appending a null
    // pointer to a string is undefined.
    return host + " didn't load (" + (error->message != nullptr ? error->message : "no reason given") +
           "). Check the address and try again.";
}

}  // namespace zuvo::platform::shell::gtk
