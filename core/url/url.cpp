/*
 * Builds the texts of a parsed URL from its stored parts. `href` joins `protocol`, `host` and
 * `pathname` with the credentials, query and fragment, and `origin` reuses the same pieces.
 * Nothing is escaped here, so the parts have to be stored already encoded.
 */
#include "core/url/url.hpp"

namespace zuvo::url {

bool Url::is_special() const {
    return is_special_scheme(m_scheme);
}

std::string Url::href() const {
    std::string output = protocol();
    if (m_host) {
        output += "//";
        if (!m_username.empty() || !m_password.empty()) {
            output += m_username;
            if (!m_password.empty()) {
                output += ":" + m_password;
            }
            output += "@";
        }
        output += host();
    } else if (!m_opaque_path && m_path.size() > 1 && m_path[0].empty()) {
        // Keeps a path that begins with "//" from reading as an authority.
        output += "/.";
    }
    output += pathname();
    // Tests for presence, not content: a URL ending in a bare "?" keeps it here, while `search`
    // gives an empty text for it.
    if (m_query) {
        output += "?" + *m_query;
    }
    if (m_fragment) {
        output += "#" + *m_fragment;
    }
    return output;
}

std::string Url::origin() const {
    if (m_scheme == "blob") {
        const auto inner = Url::parse(pathname());
        if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" ||
        m_scheme == "ftp") {
        return protocol() + "//" + host();
    }
    return "null";
}

std::string Url::host() const {
    if (!m_host) {
        return {};
    }
    if (!m_port) {
        return m_host->text;
    }
    return m_host->text + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const {
    return m_host ? m_host->text : std::string{};
}

std::string Url::port() const {
    return m_port ? std::to_string(*m_port) : std::string{};
}

std::string Url::pathname() const {
    if (m_opaque_path) {
        return m_path.empty() ? std::string{} : m_path[0];
    }
    std::string output;
    for (const std::string& segment : m_path) {
        output += "/" + segment;
    }
    return output;
}

std::string Url::search() const {
    return m_query && !m_query->empty() ? "?" + *m_query : std::string{};
}

std::string Url::hash() const {
    return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : std::string{};
}

}  // namespace zuvo::url
