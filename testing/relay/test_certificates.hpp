#pragma once

#include <expected>
#include <string>
#include <vector>

namespace zuvo::testing {

// A certificate authority made for one test run and a server certificate it signed for the
// address 127.0.0.1 and the names localhost, staff.zuvo.example and public.zuvo.example (which
// tests map to loopback to play a staff API on a name of its own), and any further host names
// given, all in PEM. Nothing is written to disk.
struct TestCertificates {
    std::string authority_pem;
    std::string server_certificate_pem;
    std::string server_key_pem;
};

std::expected<TestCertificates, std::string> make_test_certificates(
    const std::vector<std::string>& further_host_names = {});

// The same, with a server certificate that names only `host_names` (no address, no localhost),
// for a client that must refuse a certificate made out to another host.
std::expected<TestCertificates, std::string> make_test_certificates_naming_only(
    const std::vector<std::string>& host_names);

}  // namespace zuvo::testing
