/*
 * Checks which origins may serve as a staff API host, by two ways in. admin_api_origin reads the
 * origin out of a relay's information document and gives nothing when it cannot be used, while
 * parse_public_admin_origin takes the text itself and says why it refuses, which refusal_of turns
 * into a string to compare.
 */
#include <gtest/gtest.h>

#include "app/relay_admin/admin_origin.hpp"

namespace zuvo::app::relay_admin::origin_test {
namespace {

using Json = nlohmann::json;

// Gives one string for both outcomes, so a failed comparison prints the reason for a refusal
// instead of a bare false.
std::string refusal_of(std::string_view origin) {
    const auto parsed = parse_public_admin_origin(origin);
    return parsed ? "accepted" : parsed.error();
}

TEST(AdminOrigin, AdvertisedOriginsAreNormalisedOrDropped) {
    EXPECT_EQ(admin_api_origin(Json{{"admin_api", "HTTPS://Staff.Example.COM:443/"}}),
              "https://staff.example.com");
    EXPECT_EQ(admin_api_origin(Json{{"admin_api", "https://staff.example.com:8443"}}),
              "https://staff.example.com:8443");
    // 8 + 2,040 + 4 makes an origin of 2,052 bytes.
    const std::string long_origin = "https://" + std::string(2'040, 'a') + ".com";
    // The double braces build an object with one pair. The array row holds a usable object and is
    // still dropped, because the document itself must be an object.
    for (const Json& document :
         {Json{{"admin_api", "http://staff.example.com"}}, Json{{"admin_api", "wss://staff.example.com"}},
          Json{{"admin_api", "https://staff.example.com/admin"}},
          Json{{"admin_api", "https://me@staff.example.com"}}, Json{{"admin_api", long_origin}},
          Json{{"admin_api", 5}}, Json{{"admin_api", nullptr}}, Json{{"admin_api", Json::object()}},
          Json::array({Json{{"admin_api", "https://staff.example.com"}}}), Json{{"name", "relay"}},
          Json{{"admin_api", "https://printer.lan"}}, Json{{"admin_api", "https://10.0.0.1"}}}) {
        EXPECT_EQ(admin_api_origin(document), std::nullopt) << document.dump();
    }
}

TEST(AdminOrigin, LocalNamesAreRefusedAndLookalikesPass) {
    for (const std::string_view host : {"localhost", "localhost.", "printer.lan", "nas.home.arpa",
                                        "db.internal", "host.local", "intranet", "."}) {
        EXPECT_EQ(refusal_of("https://" + std::string(host)), admin_host_not_public_name_text) << host;
    }
    // Local suffixes count only as whole labels at the end: "my.plan" ends in "lan" but not in
    // ".lan", and "localhost.example.com" merely starts with a local name. A trailing dot alone
    // does not refuse a name.
    for (const std::string_view host :
         {"my.plan", "lan.example.com", "localhost.example.com", "staff.example.com."}) {
        EXPECT_EQ(refusal_of("https://" + std::string(host)), "accepted") << host;
    }
    EXPECT_EQ(refusal_of("not a url"), "Invalid relay origin");
    EXPECT_EQ(refusal_of("https://staff.example.com/?q"),
              "Relay access requires an HTTPS origin without credentials or a path");
}

TEST(AdminOrigin, AddressLiteralsMustBePublic) {
    for (const std::string_view host : {"10.1.2.3",        "127.0.0.1",
                                        "100.64.0.1",      "192.0.2.10",
                                        "198.18.0.1",      "224.0.0.1",
                                        "255.255.255.255", "0x7f.1",
                                        "172.31.255.255",  "169.254.1.1",
                                        "[::1]",           "[::]",
                                        "[fe80::1]",       "[fd00::1]",
                                        "[2001:db8::1]",   "[2002::1]",
                                        "[3fff::1]",       "[::ffff:192.168.1.1]",
                                        "[::8.8.8.8]",     "[64:ff9b::808:808]",
                                        "[ff02::1]"}) {
        EXPECT_EQ(refusal_of("https://" + std::string(host)), admin_host_private_address_text) << host;
    }
    for (const std::string_view host :
         {"8.8.8.8", "172.32.0.1", "[2606:4700::1]", "[3fff:1000::1]", "[::ffff:8.8.8.8]", "[2001:200::1]"}) {
        EXPECT_EQ(refusal_of("https://" + std::string(host)), "accepted") << host;
    }
}

}  // namespace
}  // namespace zuvo::app::relay_admin::origin_test
