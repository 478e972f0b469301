#pragma once

#include <string_view>

namespace zuvo::app::context {

// What a demo build trusts of the loopback peers it was built for (the build settings
// ZUVO_TEST_AUTHORITY_FILE and ZUVO_TEST_SERVER_CERTIFICATE_FILE, read when the build is
// configured): the authority the core's account and relay clients trust beside the system's,
// and the server certificate the page's web view accepts for 127.0.0.1. Both are empty in every
// other build, which trusts the system's store alone.
std::string_view built_in_test_authority_pem();
std::string_view built_in_test_server_certificate_pem();

}  // namespace zuvo::app::context
