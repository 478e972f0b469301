/*
 * Turns the account service's JSON texts into records and records back into text. Most functions
 * pass straight to the JSON layer, which works from the descriptions beside each record. Code of
 * its own is found where the shape must be checked before parsing, where a secret key goes into a
 * request body, and where a mailed proof is put together.
 */
#include "app/records/account_records.hpp"

#include "core/json/json.hpp"
#include "core/json/secret_field.hpp"
#include "core/json/text_bound.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::records {
namespace {

// Just the four bytes that JSON allows between tokens; `isspace` would also take vertical tab and
// form feed.
bool is_json_white_space(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// The result points into the caller's text and is empty when there is nothing but white space, so
// test for that before calling `front()`.
std::string_view without_json_white_space(std::string_view text) {
    while (!text.empty() && is_json_white_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_json_white_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// What the writer names a value it cannot flatten into an object.
std::string_view kind_of(const nlohmann::json& value) {
    if (value.is_boolean()) {
        return "a boolean";
    }
    // `is_number()` is true for floats too, so this test has to come first.
    if (value.is_number_float()) {
        return "a float";
    }
    if (value.is_number()) {
        return "an integer";
    }
    if (value.is_string()) {
        return "a string";
    }
    // The caller lets objects and null through without asking for a name, which leaves arrays for
    // this last case.
    return "a sequence";
}

}  // namespace

std::expected<Body, std::string> read_body(std::string_view text) {
    return json::read_text<Body>(text);
}

std::expected<Signed, std::string> read_signed(std::string_view text) {
    return json::read_text<Signed>(text);
}

std::expected<Session, std::string> read_session(std::string_view text) {
    const std::string_view value = without_json_white_space(text);
    // Other records may also come as arrays, so the first byte is checked before parsing: ` [1]`
    // is refused here. The emptiness test must stay first, because `front()` on an empty view is
    // undefined.
    if (value.empty() || value.front() != '{') {
        return std::unexpected(std::string("invalid type: expected struct Session"));
    }
    return json::read_text<Session>(text);
}

std::expected<Outcome, std::string> read_outcome(std::string_view text) {
    return json::read_text<Outcome>(text);
}

std::expected<List, std::string> read_list(std::string_view text) {
    return json::read_text<List>(text);
}

std::expected<Reply, std::string> read_reply(std::string_view text) {
    return json::read_text<Reply>(text);
}

std::expected<SlugCheck, std::string> read_slug_check(std::string_view text) {
    return json::read_text<SlugCheck>(text);
}

std::expected<Invitation, std::string> read_invitation(std::string_view text) {
    return json::read_text<Invitation>(text);
}

std::expected<void, std::string> read_no_record(std::string_view text) {
    // " null\n" passes, while an empty text, `{}` or `null null` fails.
    if (without_json_white_space(text) != "null") {
        return std::unexpected(std::string("invalid type: expected unit"));
    }
    return {};
}

std::string encode_account(const Account& account) {
    return json::write(account);
}

std::string encode_community(const Community& community) {
    return json::write(community);
}

std::string encode_signed(const Signed& signed_in) {
    return json::write(signed_in);
}

std::string encode_login(const Login& login) {
    return json::write(login);
}

std::string encode_invitation(const Invitation& invitation) {
    return json::write(invitation);
}

std::string encode_invitations(const std::vector<Invitation>& invitations) {
    return json::write(invitations);
}

std::string encode_created(const Created& created) {
    return json::write(created);
}

std::string encode_slug_check(const SlugCheck& check) {
    return json::write(check);
}

std::string encode_enterprise_login_gate(bool required) {
    return required ? R"({"status":"required"})" : R"({"status":"notRequired"})";
}

std::expected<SecretBytes, std::string> encode_account_key_request(const nlohmann::json& form,
                                                                   std::string_view public_key,
                                                                   const SecretBytes& secret_key) {
    // A null form is accepted and adds no members, so the body then holds just the two keys. An
    // array fails with "can only flatten structs and maps (got a sequence)".
    if (!form.is_object() && !form.is_null()) {
        return std::unexpected("can only flatten structs and maps (got " + std::string(kind_of(form)) + ")");
    }
    // Room for the whole text up front, so it never moves and leaves a copy of a secret behind.
    std::string text;
    // The two key members: their names, quotes and separators, and at most six bytes a byte.
    constexpr std::size_t key_members_frame = 64;
    text.reserve(json::compact_text_bound(form) + 6 * (public_key.size() + secret_key.size()) +
                 key_members_frame);
    json::Writer writer(text);
    writer.open_object();
    bool first = true;
    if (form.is_object()) {
        for (const auto& [key, value] : form.items()) {
            writer.next_item(first);
            first = false;
            writer.write_key(key);
            writer.write_value(value);
        }
    }
    // `first` is still true here after a null or empty form, which keeps a stray comma from
    // opening the object.
    writer.next_item(first);
    writer.write_key("nostr_pubkey");
    writer.write_string(public_key);
    writer.next_item(false);
    writer.write_key("secret_key");
    writer.write_string(secret_key.view());
    writer.close_object(false);
    // The body must be built before the wipe, since it is read from `text`.
    SecretBytes body{std::string_view(text)};
    wipe_string(text);
    return body;
}

nlohmann::json mail_proof_body(const MailProof& proof, std::string_view password_key, std::string password) {
    nlohmann::json body = nlohmann::json::object();
    if (const auto* token = std::get_if<TokenProof>(&proof)) {
        body["token"] = std::string(text::trim_unicode_white_space(token->token));
    } else {
        // The variant has two alternatives, so a proof that is not a token must be a code and this
        // `get` finds it.
        const auto& code = std::get<CodeProof>(proof);
        body["email"] = std::string(text::trim_unicode_white_space(code.email));
        body["code"] = std::string(text::trim_unicode_white_space(code.code));
    }
    // Stored last, so `password_key` must differ from `token`, `email` and `code`, or the password
    // would replace that member.
    body[std::string(password_key)] = std::move(password);
    return body;
}

}  // namespace zuvo::app::records
