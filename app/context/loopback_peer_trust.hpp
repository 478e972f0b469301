#pragma once

#include <string_view>

namespace zuvo::app::context {

// What a demo build trusts of the loopback peers it was built for (the build settings
// ZUVO_TEST_AUTHORITY_FILE, ZUVO_TEST_SERVER_CERTIFICATE_FILE and ZUVO_TEST_STAFF_HOST, read when
// the build is configured): the authority the core's clients trust beside the system's, the file
// it was read from (for git, which takes a file), the staff API's name reached on 127.0.0.1, and
// the server certificate the page's web view accepts for 127.0.0.1. All are empty in every other
// build, which trusts the system's store alone.
std::string_view built_in_test_authority_pem();
std::string_view built_in_test_authority_file();
std::string_view built_in_test_staff_host();
std::string_view built_in_test_server_certificate_pem();

}  // namespace zuvo::app::context
