/*
 * Builds the address a browser opens to start a Google sign-in, with the requested scopes and the
 * PKCE challenge as query pairs. The caller keeps the verifier, and just its digest goes into the
 * link.
 */
#include "app/google/google_authorization.hpp"

#include "app/google/google_host.hpp"
#include "core/crypto/hashing.hpp"
#include "core/text/base64.hpp"
#include "core/url/form_urlencoded.hpp"

namespace zuvo::app::google {

std::string google_sign_in_scope() {
    return "openid email " + std::string(gmail_scope) + " " + std::string(drive_scope) + " " +
           std::string(calendar_scope);
}

std::string pkce_challenge(const SecretBytes& verifier) {
    // The digest's 32 bytes are 256 bits, which at 6 bits a character need 43 characters.
    const crypto::Digest digest = crypto::sha256(verifier.bytes());
    return text::base64_encode(digest, text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
}

std::string google_authorization_url(std::string_view authorization_endpoint, std::string_view client_id,
                                     std::string_view redirect_uri, std::string_view state,
                                     std::string_view challenge) {
    const std::string scope = google_sign_in_scope();
    // The pairs are form-encoded, so the blanks between scopes become "+". The endpoint is copied
    // as it stands and must not already contain a query.
    return std::string(authorization_endpoint) + "?" +
           url::form_urlencode_pairs({{"client_id", client_id},
                                      {"redirect_uri", redirect_uri},
                                      {"response_type", "code"},
                                      {"scope", scope},
                                      {"access_type", "offline"},
                                      {"prompt", "consent select_account"},
                                      {"state", state},
                                      {"code_challenge", challenge},
                                      {"code_challenge_method", "S256"}});
}

}  // namespace zuvo::app::google
