#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/host.hpp"
#include "core/url/url_failure.hpp"

namespace zuvo::url {

inline constexpr std::string_view invalid_url_error = "Invalid URL";

// A URL record as the URL standard defines it, always in its parsed and normalised form.
class Url {
public:
    // Parses an absolute URL, or a reference resolved against `base`.
    static std::expected<Url, std::string> parse(std::string_view input);
    static std::expected<Url, std::string> parse(std::string_view input, const Url& base);
    // An absolute URL, or why the text is none; `parse` words every failure as "Invalid URL".
    static std::expected<Url, UrlFailure> parse_reporting(std::string_view input);

    // Resolves a reference against this URL.
    std::expected<Url, std::string> join(std::string_view reference) const { return parse(reference, *this); }

    const std::string& scheme() const { return m_scheme; }
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    const std::optional<Host>& host_record() const { return m_host; }
    const std::optional<std::uint16_t>& port_number() const { return m_port; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    bool has_opaque_path() const { return m_opaque_path; }
    bool is_special() const;

    // The texts of the web's URL interface.
    std::string href() const;
    std::string origin() const;
    std::string protocol() const { return m_scheme + ":"; }
    std::string host() const;
    std::string hostname() const;
    std::string port() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;

    // Replaces the path as the pathname setter does; URLs with an opaque path keep theirs.
    void set_pathname(std::string_view input);

    friend bool operator==(const Url&, const Url&) = default;

private:
    friend class UrlParser;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<Host> m_host;
    std::optional<std::uint16_t> m_port;
    bool m_opaque_path = false;
    // With an opaque path the one entry is the whole path.
    std::vector<std::string> m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace zuvo::url
