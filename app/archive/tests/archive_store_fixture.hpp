#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/archive/archive_store.hpp"
#include "core/crypto/agent_event.hpp"
#include "testing/sqlite_outside.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::archive {

inline const std::string viewer_key(64, 'a');
inline const std::string other_viewer_key(64, 'b');
inline const std::string relay_community = "https://relay.example.com";
inline constexpr std::int64_t fixed_now = 1'900'000'000;

// An agent key of 64 lowercase hexadecimal digits, distinct per number.
inline std::string agent_key(unsigned number) {
    char digits[65];
    std::snprintf(digits, sizeof digits, "%064x", number);
    return digits;
}

// An event of the store's view: nothing in it is checked there, so only what the store reads
// matters (id, author, kind, date) and `padding` sets its envelope's size.
inline crypto::AgentEvent archived_event(unsigned number, const std::string& agent, std::uint16_t kind,
                                         std::int64_t created, std::size_t padding = 0) {
    crypto::AgentEvent event;
    event.id = agent_key(number + 0x100000);
    event.pubkey = agent;
    event.sig = std::string(128, 'c');
    event.created_at = static_cast<std::uint64_t>(created);
    event.kind = kind;
    event.content = std::string(padding, 'x');
    return event;
}

inline std::int64_t envelope_size(const crypto::AgentEvent& event) {
    std::string envelope;
    crypto::encode_agent_event(event, envelope);
    return static_cast<std::int64_t>(envelope.size());
}

// An archive opened in a folder of its own, read from outside with Python's sqlite3.
class ArchiveStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = archive_open(path());
        ASSERT_TRUE(opened) << opened.error();
        store.emplace(std::move(*opened));
    }

    [[nodiscard]] std::filesystem::path path() const { return folder / "archive" / "events.sqlite3"; }
    [[nodiscard]] nlohmann::json rows(const std::string& statement) const {
        return zuvo::testing::outside_rows(path(), statement);
    }
    [[nodiscard]] nlohmann::json value(const std::string& statement) const {
        return zuvo::testing::outside_value(path(), statement);
    }
    [[nodiscard]] std::int64_t event_count() const {
        return value("SELECT COUNT(*) FROM archive_events").get<std::int64_t>();
    }
    void run_outside(const std::vector<std::string>& statements) const {
        ASSERT_TRUE(zuvo::testing::outside_sqlite(path(), statements).is_array());
    }

    zuvo::testing::TemporaryFolder folder;
    std::optional<ArchiveStore> store;
};

}  // namespace zuvo::app::archive
