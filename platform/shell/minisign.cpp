/*
 * Reads minisign public keys and signatures and checks data against them with libsodium. Both
 * parsers first unwrap the text, split it into lines and decode the base64 fields into fixed-size
 * arrays. `verify_minisign` then compares key ids, checks the signature over the data, and last
 * checks the global signature, which binds the trusted comment to the first one. Failures come
 * back as text, not as exceptions.
 */
#include "platform/shell/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace zuvo::platform::shell {
namespace {

constexpr std::string_view invalid_key = "Invalid update public key";
constexpr std::string_view invalid_signature = "Invalid update signature";
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
    // `sodium_init` returns 1 when the library is already initialised, so repeated calls count as
    // success; only a negative result is a failure.
    return sodium_init() >= 0;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // One spare byte keeps the buffer a real one for empty text: libsodium takes no null buffer.
    std::vector<std::uint8_t> bytes(text.size() + 1);
    std::size_t length = 0;
    // With no ignore set and no end pointer, any character outside the base64 alphabet makes
    // decoding fail, including whitespace. Callers therefore trim first.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The views point into `text`, so the string behind it must outlive them; both parsers keep it in
// a local `file`.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a further newline `end` is npos, and `substr` takes all the remaining text as
        // the last line.
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    // Trailing blank lines are dropped so that the exact line counts in the parsers hold; blank
    // lines in between are kept and do count.
    while (!lines.empty() && trim(lines.back()).empty()) {
        lines.pop_back();
    }
    return lines;
}

// The file's own text: given as is, or wrapped in base64 as a whole.
std::string unwrap(std::string_view text) {
    text = trim(text);
    if (text.starts_with(untrusted_prefix)) {
        return std::string(text);
    }
    if (const auto decoded = decode_base64(text)) {
        const std::string inner(decoded->begin(), decoded->end());
        if (trim(inner).starts_with(untrusted_prefix)) {
            return std::string(trim(inner));
        }
    }
    // Text in neither form is passed on unchanged. This is what lets a bare key line, with no
    // comment above it, reach the key parser.
    return std::string(text);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    const std::string file = unwrap(text);
    const std::vector<std::string_view> lines = lines_of(file);
    std::string_view key_line;
    if (lines.size() == 1) {
        key_line = lines[0];
    } else if (lines.size() == 2 && lines[0].starts_with(untrusted_prefix)) {
        key_line = lines[1];
    } else {
        return std::unexpected(std::string(invalid_key));
    }
    const auto bytes = decode_base64(trim(key_line));
    // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key, which
    // gives the offsets 2 and 10 below.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::unexpected(std::string(invalid_key));
    }
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    const std::string file = unwrap(text);
    const std::vector<std::string_view> lines = lines_of(file);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected(std::string(invalid_signature));
    }
    const auto signature_bytes = decode_base64(trim(lines[1]));
    const auto global_bytes = decode_base64(trim(lines[3]));
    // The 74 bytes are a 2-byte tag, an 8-byte key id and a 64-byte signature; the global
    // signature is a bare 64 bytes.
    if (!signature_bytes || signature_bytes->size() != 74 || !global_bytes || global_bytes->size() != 64) {
        return std::unexpected(std::string(invalid_signature));
    }
    MinisignSignature signature;
    const std::uint8_t first = (*signature_bytes)[0];
    const std::uint8_t second = (*signature_bytes)[1];
    if (first != 'E' || (second != 'D' && second != 'd')) {
        return std::unexpected(std::string(invalid_signature));
    }
    // `ED` marks a signature over a BLAKE2b hash of the data, `Ed` one over the data itself.
    signature.prehashed = second == 'D';
    std::copy_n(signature_bytes->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(signature_bytes->begin() + 10, 64, signature.signature.begin());
    // Kept untrimmed, because the global signature covers these exact bytes.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(global_bytes->begin(), 64, signature.global_signature.begin());
    return signature;
}

std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                 const MinisignSignature& signature,
                                                 const MinisignPublicKey& key) {
    if (!sodium_ready()) {
        return std::unexpected("The signature checker could not start");
    }
    // The id only selects a key and proves nothing by itself; this check gives a clearer failure
    // than a signature mismatch would.
    if (signature.key_id != key.key_id) {
        return std::unexpected("The update was signed with another key");
    }
    // Declared outside the branch because `message` may point into it until the check below is
    // done.
    std::array<std::uint8_t, 64> digest{};
    std::span<const std::uint8_t> message = data;
    if (signature.prehashed) {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        message = digest;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("The update signature does not verify");
    }
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // prefix, so a 10-byte comment gives 74 bytes to check.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("The update signature's trusted comment does not verify");
    }
    return {};
}

}  // namespace zuvo::platform::shell
