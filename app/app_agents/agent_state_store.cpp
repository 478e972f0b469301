/*
 * Keeps string values under string keys, one file per key in a single folder.
 * agent_state_file_name decides the form: a short key is escaped into a readable name and its file
 * holds the bare value, while a longer one is hashed behind '~' and its file holds a record with
 * the key, since a hash cannot be turned back. Reading, loading and writing all go by that '~' to
 * know which content to expect. Nothing is cached or locked here, so the folder is the only state
 * the calls share.
 */
#include "app/app_agents/agent_state_store.hpp"

#include <system_error>
#include <vector>

#include "core/crypto/hashing.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "platform/no_follow.hpp"
#include "platform/private_files.hpp"

namespace zuvo::app::app_agents {
namespace {

namespace json = zuvo::json;

// Values are at most 4 MiB; a record file escapes its value, so it may be several times that.
constexpr std::size_t largest_state_file = 64 * 1024 * 1024;
constexpr std::string_view temporary_suffix = ".tmp";

// The content of a file whose name is the hashed form: the key beside its value.
struct AgentStateRecord {
    std::string key;
    std::string value;

    static constexpr auto json_description =
        json::record("AgentStateRecord", json::field("key", &AgentStateRecord::key),
                     json::field("value", &AgentStateRecord::value));
};

// '~' and '%' must stay outside this set: an escaped name then never begins with the mark of a
// hashed one, and a '%' in it always starts an escape.
bool stands_for_itself(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_';
}

std::optional<unsigned> hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return static_cast<unsigned>(digit - '0');
    }
    if (digit >= 'a' && digit <= 'f') {
        return static_cast<unsigned>(digit - 'a' + 10);
    }
    if (digit >= 'A' && digit <= 'F') {
        return static_cast<unsigned>(digit - 'A' + 10);
    }
    return std::nullopt;
}

bool is_hashed_name(std::string_view name) {
    return name.starts_with('~');
}

// A missing file is nothing; content that is not UTF-8 is a failure like any other.
std::expected<std::optional<std::string>, std::error_code> read_text_file(const std::filesystem::path& path) {
    auto file = platform::open_no_follow(path, platform::OpenPurpose::ReadFile);
    if (!file) {
        // Only this error counts as absence. A denied open stays an error, so agent_state_read
        // cannot take an unreadable value for an unset one.
        if (file.error() == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        return std::unexpected(file.error());
    }
    auto text = platform::read_to_end(*file, largest_state_file);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!text::is_valid_utf8(*text)) {
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return std::move(*text);
}

std::optional<AgentStateRecord> decode_record(std::string_view text) {
    auto record = json::read_text<AgentStateRecord>(text);
    if (!record) {
        return std::nullopt;
    }
    return std::move(*record);
}

}  // namespace

// "a/b" becomes "a%2Fb", "." becomes "%2E", and a key whose escaped form is too long becomes '~'
// and the 64 hex digits of its SHA-256. Files are found again only through this mapping, so
// changing it would orphan those already stored.
std::string agent_state_file_name(std::string_view key) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // "." and ".." name folders, not files; written escaped they stay files of their own.
    const bool only_dots = key == "." || key == "..";
    std::string name;
    name.reserve(key.size());
    for (const char character : key) {
        // Where char is signed, a byte such as 0xC3 would be negative without the cast, and the
        // shift below would index outside digits.
        const auto byte = static_cast<unsigned char>(character);
        if (stands_for_itself(byte) && !only_dots) {
            name += character;
        } else {
            name += '%';
            name += digits[byte >> 4];
            name += digits[byte & 0x0F];
        }
    }
    // The limit is on the escaped length, not the key's: a two-byte "é" counts as the six
    // characters "%C3%A9".
    if (name.size() <= longest_plain_agent_state_name) {
        return name;
    }
    const auto digest =
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    std::string hashed(1, '~');
    hashed.append(text::hex_encode(digest));
    return hashed;
}

std::optional<std::string> decode_plain_agent_state_name(std::string_view name) {
    std::string key;
    for (std::size_t index = 0; index < name.size(); ++index) {
        const auto byte = static_cast<unsigned char>(name[index]);
        if (stands_for_itself(byte)) {
            key += name[index];
            continue;
        }
        // An escape needs two more characters: in "%2F" index + 2 is 2, below the size of 3, while
        // "%2" stops here. A '~' stops here too, so a hashed name is never decoded as a key.
        if (byte != '%' || index + 2 >= name.size()) {
            return std::nullopt;
        }
        const auto high = hex_value(name[index + 1]);
        const auto low = hex_value(name[index + 2]);
        if (!high || !low) {
            return std::nullopt;
        }
        // For "%2F" this is 2 << 4 | 15 = 47, the byte '/'. UTF-8 is checked only on the whole
        // key, since one character may span several escapes.
        key += static_cast<char>((*high << 4) | *low);
        index += 2;
    }
    if (key.empty() || !text::is_valid_utf8(key)) {
        return std::nullopt;
    }
    return key;
}

std::expected<std::optional<std::string>, std::string> agent_state_read(const AgentStateRoot& root,
                                                                        std::string_view key) {
    if (!root) {
        return std::unexpected(root.error());
    }
    const std::string name = agent_state_file_name(key);
    auto text = read_text_file(*root / name);
    if (!text) {
        return std::unexpected(std::string(agent_state_not_read_text));
    }
    // A plain file's content is the value itself, and an absent file passes through as no value.
    if (!*text || !is_hashed_name(name)) {
        return std::move(*text);
    }
    // The record's own key is not compared: the name already came from the key asked for.
    auto record = decode_record(**text);
    // A damaged record reads as no value, whereas a file that cannot be read is a failure.
    if (!record) {
        return std::nullopt;
    }
    return std::move(record->value);
}

std::expected<std::map<std::string, std::string>, std::string> agent_state_load(const AgentStateRoot& root) {
    if (!root) {
        return std::unexpected(root.error());
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(*root, error);
    if (error) {
        // agent_state_write creates the folder when it is needed, so a missing one means that
        // nothing is stored yet.
        if (error == std::errc::no_such_file_or_directory) {
            return std::map<std::string, std::string>{};
        }
        return std::unexpected(std::string(agent_state_not_read_text));
    }
    std::map<std::string, std::string> values;
    // A failed increment makes the iterator equal to the end, so the loop just stops. The check
    // after it tells that from a finished listing and keeps part of the values from passing as the
    // whole.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.empty() || !text::is_valid_utf8(name)) {
            continue;
        }
        const bool temporary = name.ends_with(temporary_suffix);
        if (!temporary && name.starts_with('.')) {
            continue;
        }
        std::optional<std::string> plain_key;
        if (!temporary) {
            plain_key = decode_plain_agent_state_name(name);
        }
        if (!plain_key && !is_hashed_name(name)) {
            continue;
        }
        auto text = read_text_file(entries->path());
        // A file that vanished since the listing or cannot be read costs only its own entry, not
        // the whole load.
        if (!text || !*text) {
            continue;
        }
        if (plain_key) {
            values.insert_or_assign(std::move(*plain_key), std::move(**text));
            continue;
        }
        auto record = decode_record(**text);
        // The name must follow from the record's key, so a renamed file is ignored.
        // agent_state_read would not look for that key under this name either.
        if (!record || agent_state_file_name(record->key) != name) {
            continue;
        }
        values.insert_or_assign(std::move(record->key), std::move(record->value));
    }
    if (error) {
        return std::unexpected(std::string(agent_state_not_read_text));
    }
    return values;
}

std::expected<std::optional<std::string>, std::string> agent_state_write(
    const AgentStateRoot& root, std::string_view key, std::optional<std::string_view> value,
    WriteCondition condition) {
    // An empty key gives an empty file name, and the path would then be the folder itself, which
    // the removal below would be aimed at.
    if (key.empty()) {
        return std::unexpected(std::string(invalid_agent_state_key_text));
    }
    if (!root) {
        return std::unexpected(root.error());
    }
    const std::string name = agent_state_file_name(key);
    const std::filesystem::path path = *root / name;
    // Removal takes no notice of the condition, and removing a key that is not stored succeeds, so
    // it can be repeated.
    if (!value) {
        std::error_code error;
        std::filesystem::remove(path, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            return std::unexpected(std::string(agent_state_not_saved_text));
        }
        return std::nullopt;
    }
    // Measured on the bare value, before a record escapes it, so the limit is the same for plain
    // and hashed keys.
    if (value->size() > largest_agent_state_value) {
        return std::unexpected(std::string(agent_state_too_large_text));
    }
    const bool hashed = is_hashed_name(name);
    const std::string content =
        hashed ? json::write(AgentStateRecord{std::string(key), std::string(*value)}) : std::string(*value);

    if (!platform::create_private_folders(*root)) {
        return std::unexpected(std::string(agent_state_not_saved_text));
    }
    platform::AtomicWriteOptions options;
    options.temporary = platform::TemporaryName::random(".tmp", 6, ".tmp");
    // With Keep, an existing target makes the write itself fail with file_exists, which the code
    // below relies on. A separate check beforehand would leave a gap in which another writer could
    // create the file.
    options.existing = condition == WriteCondition::OnlyIfAbsent ? platform::ExistingTarget::Keep
                                                                 : platform::ExistingTarget::Replace;
    auto written = platform::write_file_atomically(path, content, options);
    // Nothing comes back after a save; a returned value always means that an existing one was
    // kept.
    if (written) {
        return std::nullopt;
    }
    if (condition != WriteCondition::OnlyIfAbsent || written.error() != std::errc::file_exists) {
        return std::unexpected(std::string(agent_state_not_saved_text));
    }
    // Reached only when OnlyIfAbsent met an existing file, whose value is read back for the
    // caller. If that file has gone or its record cannot be decoded, neither a save nor a kept
    // value can be reported, so the call fails.
    auto stored = read_text_file(path);
    if (!stored || !*stored) {
        return std::unexpected(std::string(agent_state_not_saved_text));
    }
    if (!hashed) {
        return std::move(*stored);
    }
    auto record = decode_record(**stored);
    if (!record) {
        return std::unexpected(std::string(agent_state_not_saved_text));
    }
    return std::move(record->value);
}

}  // namespace zuvo::app::app_agents
