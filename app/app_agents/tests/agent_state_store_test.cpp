// The agent state store's files: their names, their contents and what loading makes of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app_agents/agent_state_store.hpp"
#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"
#include "platform/atomic_file.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_files.hpp"

namespace zuvo::app::app_agents {
namespace {

using zuvo::testing::read_file;
using zuvo::testing::write_file;

namespace filesystem = std::filesystem;

std::string text_sha256_hex(std::string_view text) {
    // The hash takes unsigned bytes, so the characters are viewed as such without being copied.
    // The result is 64 hexadecimal digits.
    return text::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// "~" and the digest of the key.
std::string hashed_name(std::string_view key) {
    // A '~' within a key is escaped as %7E, so a name that starts with a bare '~' cannot belong to
    // a plain key.
    std::string name(1, '~');
    name.append(text_sha256_hex(key));
    return name;
}

std::vector<std::string> folder_names(const filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no fixed order, so they are sorted to be
    // comparable.
    std::ranges::sort(names);
    return names;
}

class AgentStateStore : public ::testing::Test {
protected:
    zuvo::testing::TemporaryFolder m_folder;
    // The folder is not created here. The first write makes it, and some tests depend on it being
    // absent until then. The three members build on each other and must stay in this order.
    filesystem::path m_root = m_folder / "agents" / "state";
    AgentStateRoot m_store = m_root;

    void store(std::string_view key, std::string_view value) {
        // The inner nullopt means that the write went through and no older value was kept; an
        // error would compare as unequal.
        ASSERT_EQ(agent_state_write(m_store, key, value, WriteCondition::Always), std::nullopt) << key;
    }
};

TEST(AgentStateFileName, EscapesEveryByteOutsideThePlainSetAndHashesLongNames) {
    // The limit is 255 bytes for the escaped name, not for the key. 85 spaces become 85 times
    // "%20", which is 255 bytes and still plain, while 86 spaces would need 258 and are hashed.
    // Escaping works byte by byte, so "é" gives two escapes. "." and ".." are escaped because they
    // name folders; "..." does not and stays as it is.
    const struct {
        std::string key;
        std::string name;
    } cases[] = {
        {"a/b", "a%2Fb"},
        {"Az09-._", "Az09-._"},
        {"two words", "two%20words"},
        {"é", "%C3%A9"},
        {"~home", "%7Ehome"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {std::string(85, ' '),
         [] {
             std::string name;
             for (int index = 0; index < 85; ++index) {
                 name += "%20";
             }
             return name;
         }()},
        {std::string(86, ' '), hashed_name(std::string(86, ' '))},
        {std::string(255, 'x'), std::string(255, 'x')},
        {std::string(256, 'x'), hashed_name(std::string(256, 'x'))},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(agent_state_file_name(each.key), each.name) << each.key.size();
    }
}

TEST_F(AgentStateStore, PlainFilesHoldTheValueAndHashedOnesARecord) {
    // One byte over the limit, so the name is a digest. The key cannot be recovered from a digest,
    // which is why the file holds the key along with the value.
    const std::string long_key(256, 'x');
    store("a/b", "first \"value\"\n");
    store(long_key, "line\n\"two\"");
    EXPECT_EQ(read_file(m_root / "a%2Fb"), "first \"value\"\n");
    const std::string long_name = hashed_name(long_key);
    EXPECT_EQ(read_file(m_root / long_name), R"({"key":")" + long_key + R"(","value":"line\n\"two\""})");
    // The plain name comes first because 'a' sorts before '~' in byte order.
    EXPECT_EQ(folder_names(m_root), (std::vector<std::string>{"a%2Fb", long_name}));

    EXPECT_EQ(agent_state_read(m_store, long_key), "line\n\"two\"");
    EXPECT_EQ(agent_state_load(m_store), (std::map<std::string, std::string>{{"a/b", "first \"value\"\n"},
                                                                             {long_key, "line\n\"two\""}}));
}

TEST_F(AgentStateStore, ValuesUpToFourMebibytesAreStored) {
    // Exactly at the limit. One more byte is refused below, and the earlier value must survive
    // that.
    const std::string largest(largest_agent_state_value, 'v');
    store("big", largest);
    EXPECT_EQ(agent_state_read(m_store, "big"), largest);
    EXPECT_EQ(agent_state_write(m_store, "big", largest + "v", WriteCondition::Always),
              std::unexpected(std::string("Agent state is too large")));
    EXPECT_EQ(agent_state_read(m_store, "big"), largest) << "a refused write leaves the old value";
}

TEST_F(AgentStateStore, OnlyIfAbsentKeepsTheStoredValueAndReturnsIt) {
    const std::string long_key(300, 'k');
    // Runs once for each kind of file, as the older value is the whole content of a plain file but
    // only a part of a hashed one.
    for (const std::string& key : {std::string("plain"), long_key}) {
        EXPECT_EQ(agent_state_write(m_store, key, "first", WriteCondition::OnlyIfAbsent), std::nullopt);
        const std::string before = read_file(m_root / agent_state_file_name(key));
        // The answer is the value that was kept. A caller can tell from it that its own value was
        // not stored, since a successful write answers nullopt.
        EXPECT_EQ(agent_state_write(m_store, key, "second", WriteCondition::OnlyIfAbsent), "first");
        EXPECT_EQ(read_file(m_root / agent_state_file_name(key)), before);
    }
    // One file for each of the two keys.
    EXPECT_EQ(folder_names(m_root).size(), 2u) << "no temporary file is left behind";
}

TEST_F(AgentStateStore, AValueRenamedIntoPlaceIsSavedEvenWhenItsFolderFlushFails) {
    // Made before the failure is switched on, so that the two writes start with an existing
    // folder.
    filesystem::create_directories(m_root);
    // Stays in force until the end of the test, so it covers both kinds of write.
    const platform::FolderFlushFailureForTesting flush_fails(std::make_error_code(std::errc::io_error));
    ::testing::internal::CaptureStderr();
    const auto replaced = agent_state_write(m_store, "always", "1", WriteCondition::Always);
    const auto added = agent_state_write(m_store, "absent", "2", WriteCondition::OnlyIfAbsent);
    ::testing::internal::GetCapturedStderr();
    // Once the rename has happened the new value is visible, so a failed flush of the folder must
    // not be answered as a failed write: the caller would think that the old value is still there.
    // Both ways of writing are checked, and loading then finds both values.
    EXPECT_EQ(replaced, std::nullopt);
    EXPECT_EQ(added, std::nullopt);
    EXPECT_EQ(agent_state_load(m_store),
              (std::map<std::string, std::string>{{"absent", "2"}, {"always", "1"}}));
}

TEST_F(AgentStateStore, MissingFolderReadsAsEmptyAndRemovalDoesNotCreateIt) {
    EXPECT_EQ(agent_state_read(m_store, "anything"), std::nullopt);
    EXPECT_EQ(agent_state_load(m_store), (std::map<std::string, std::string>{}));
    // A write without a value removes the key. Removing a key that is not there succeeds, and the
    // next check shows that it leaves no empty folder behind.
    EXPECT_EQ(agent_state_write(m_store, "anything", std::nullopt, WriteCondition::Always), std::nullopt);
    EXPECT_FALSE(filesystem::exists(m_root));

    store("kept", "1");
    EXPECT_EQ(agent_state_write(m_store, "kept", std::nullopt, WriteCondition::Always), std::nullopt);
    EXPECT_EQ(agent_state_read(m_store, "kept"), std::nullopt);
}

TEST_F(AgentStateStore, HashedRecordsReadInEitherFormOrCountAsAbsent) {
    filesystem::create_directories(m_root);
    // 260 characters, so the name is hashed and the file is read as a record and not as the bare
    // value.
    const std::string key(260, 'k');
    const std::string quoted_key = "\"" + key + "\"";
    struct Case {
        std::string record;
        std::optional<std::string> value;
    };
    // Fields may come in either order, a list of key and value is read as well, and an unknown
    // field is ignored. An empty value is still a value, whereas a missing value or one that is
    // not a string counts as absent without an error. In the last case the key in the record is
    // not the one asked for.
    const std::vector<Case> cases{
        {R"({"value":"v","key":)" + quoted_key + "}", "v"},
        {"[" + quoted_key + R"(,"v"])", "v"},
        {R"({"key":)" + quoted_key + R"(,"note":5,"value":"v"})", "v"},
        {R"({"key":)" + quoted_key + R"(,"value":""})", ""},
        {R"({"key":)" + quoted_key + "}", std::nullopt},
        {R"({"key":)" + quoted_key + R"(,"value":5})", std::nullopt},
        {R"({"key":"","value":"any key"})", "any key"},
    };
    for (const Case& each : cases) {
        write_file(m_root / agent_state_file_name(key), each.record);
        // Two layers: an error if reading failed, and otherwise an optional that is empty when the
        // key is absent. The assertion comes first because the error layer must be ruled out
        // before looking inside.
        const auto read = agent_state_read(m_store, key);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(*read, each.value) << each.record;
        const auto loaded = agent_state_load(m_store);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        // Reading goes by the file name and does not compare the key in the record. Loading has
        // only the record to learn the key from, so it needs the right key there and skips the
        // last case.
        EXPECT_EQ(loaded->contains(key),
                  each.value.has_value() && each.record.find(quoted_key) != std::string::npos)
            << each.record;
    }
}

TEST_F(AgentStateStore, LoadingSkipsNamesThatAreNotTheStoresOwn) {
    // Dots are in the plain set, so these first two keys become file names unchanged. Loading
    // passes over a name with a leading dot or the ending ".tmp", although reading by key still
    // finds them.
    store(".hidden", "read back by its key");
    store("draft.tmp", "read back by its key");
    store("kept", "yes");
    // Stored as "%2E%2E", which has no leading dot, so this one is loaded.
    store("..", "two dots");
    const std::string orphan_key(300, 'o');
    // The store would have escaped the '~' and the space, so it cannot have written these names
    // itself. "bad%2" ends in the middle of an escape.
    write_file(m_root / "a~b", "hand made");
    write_file(m_root / "space here", "hand made");
    write_file(m_root / "bad%2", "hand made");
    write_file(m_root / "%FF", "not a UTF-8 key");
    // A record under a name its key does not give is not loaded, but a read by that name's key is.
    write_file(m_root / agent_state_file_name(orphan_key), R"({"key":"other","value":"orphan"})");
    // The name has the right form, but the content gives no key, so loading skips the file instead
    // of failing.
    write_file(m_root / hashed_name("broken"), "not json");

    EXPECT_EQ(agent_state_read(m_store, ".hidden"), "read back by its key");
    EXPECT_EQ(agent_state_read(m_store, "draft.tmp"), "read back by its key");
    EXPECT_EQ(agent_state_read(m_store, orphan_key), "orphan");
    EXPECT_EQ(agent_state_read(m_store, ".."), "two dots");
    EXPECT_EQ(agent_state_load(m_store),
              (std::map<std::string, std::string>{{"..", "two dots"}, {"kept", "yes"}}));
}

TEST_F(AgentStateStore, LoadingSkipsEntriesItCannotReadAndGoesOn) {
    store("kept", "yes");
    // Folders under a plain name and under a hashed one, to reach both ways of reading.
    filesystem::create_directory(m_root / "folder");
    filesystem::create_directory(m_root / hashed_name("folder"));
    // The target is a good file, yet a link is skipped like the dangling one next to it; otherwise
    // "linked" would appear as a second key.
    filesystem::create_symlink(m_root / "kept", m_root / "linked");
    filesystem::create_symlink(m_root / "nowhere", m_root / "dangling");
    EXPECT_EQ(agent_state_load(m_store), (std::map<std::string, std::string>{{"kept", "yes"}}));
}

TEST_F(AgentStateStore, FailuresAnswerTheirTexts) {
    const AgentStateRoot unresolved = std::unexpected(std::string("Could not resolve local agent storage"));
    // The key is checked before the folder, so an empty key gets its own text even when the
    // storage could not be resolved.
    EXPECT_EQ(agent_state_write(unresolved, "", "v", WriteCondition::Always),
              std::unexpected(std::string("Invalid agent state key")));
    EXPECT_EQ(agent_state_write(unresolved, "k", "v", WriteCondition::Always),
              std::unexpected(unresolved.error()));
    EXPECT_EQ(agent_state_read(unresolved, "k"), std::unexpected(unresolved.error()));
    EXPECT_EQ(agent_state_load(unresolved), std::unexpected(unresolved.error()));

    // A file where the folder should be.
    write_file(m_folder / "agents", "");
    EXPECT_EQ(agent_state_write(m_store, "k", "v", WriteCondition::Always),
              std::unexpected(std::string("Could not save agent state")));
    EXPECT_EQ(agent_state_read(m_store, "k"), std::unexpected(std::string("Could not read agent state")));
    EXPECT_EQ(agent_state_load(m_store), std::unexpected(std::string("Could not read agent state")));
}

TEST_F(AgentStateStore, ContentThatIsNotUtf8CannotBeRead) {
    store("k", "v");
    // The byte 0xFF never occurs in UTF-8. The write before it created the folder and the file
    // that is overwritten here.
    write_file(m_root / "k", "\xff");
    EXPECT_EQ(agent_state_read(m_store, "k"), std::unexpected(std::string("Could not read agent state")));
}

}  // namespace
}  // namespace zuvo::app::app_agents
