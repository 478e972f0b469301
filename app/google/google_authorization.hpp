#pragma once

#include <string>
#include <string_view>

#include "core/secret.hpp"

// The link that starts a sign-in at Google, protected by PKCE with the S256 method.
namespace zuvo::app::google {

// "openid email " and the Gmail, Drive and Calendar scopes, one blank apart.
std::string google_sign_in_scope();

// base64url without padding of the SHA-256 digest of the verifier's bytes: 43 characters.
std::string pkce_challenge(const SecretBytes& verifier);

// The authorisation endpoint, "?", and the nine pairs of an offline sign-in with consent and
// account choice, in their fixed order.
std::string google_authorization_url(std::string_view authorization_endpoint, std::string_view client_id,
                                     std::string_view redirect_uri, std::string_view state,
                                     std::string_view challenge);

}  // namespace zuvo::app::google
