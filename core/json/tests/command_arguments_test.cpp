/*
 * Checks how the arguments of a named command are read from one JSON object, and the exact text of
 * the refusals. A refusal names the argument and the command first, then gives the reason found
 * while reading the value. required() insists on the key, while optional() turns an absent key or
 * a null into an empty result.
 */
#include <gtest/gtest.h>

#include "core/json/command_arguments.hpp"
#include "core/json/tests/record_fixtures.hpp"

namespace {

namespace json = zuvo::json;
using namespace zuvo::json::fixtures;

TEST(CommandArgumentsTest, FramesEveryRefusal) {
    const auto payload = nlohmann::json::parse(R"({"upload":{"url":"u"},"id":"x","none":null,"count":-1})");
    const json::CommandArguments arguments("plugin_host_upload", payload);

    // The reason comes from inside the value: `upload` is there, but the record it holds has no
    // `file`.
    EXPECT_EQ(arguments.required<HostUpload>("upload").error(),
              "invalid args `upload` for command `plugin_host_upload`: missing field `file`");
    EXPECT_EQ(
        arguments.required<std::string>("name").error(),
        "invalid args `name` for command `plugin_host_upload`: command plugin_host_upload missing required "
        "key name");
    // A null counts as present for required(), so the fault is the type and not a missing key.
    EXPECT_EQ(arguments.required<HostUpload>("none").error(),
              "invalid args `none` for command `plugin_host_upload`: invalid type: null, expected struct "
              "HostUpload");
    // optional() forgives absence only; a value that is there must still fit its type.
    EXPECT_EQ(
        arguments.optional<std::uint64_t>("count").error(),
        "invalid args `count` for command `plugin_host_upload`: invalid value: integer `-1`, expected u64");

    // An argument whose text repeated a key is refused however it reads, present or optional.
    const json::RepeatedArguments repeated{{"id", "duplicate field `id`"},
                                           {"upload", "duplicate field `url`"}};
    // The list of repeats goes in by address beside the parsed payload, which can no longer show
    // them because parsing keeps one value for each key.
    const json::CommandArguments repeating("plugin_host_upload", payload, &repeated);
    EXPECT_EQ(repeating.optional<std::string>("id").error(),
              "invalid args `id` for command `plugin_host_upload`: duplicate field `id`");
    // The repeated key is `url` inside `upload`, yet the refusal is framed with the argument that
    // holds it.
    EXPECT_EQ(repeating.member("upload").error(),
              "invalid args `upload` for command `plugin_host_upload`: duplicate field `url`");
    // Repeats elsewhere in the payload do not touch an argument that is not listed, so an absent
    // one still reads as empty.
    EXPECT_EQ(repeating.optional<std::uint64_t>("missing").value(), std::nullopt);

    // A bytes payload has no keys to look in, so a required argument fails with a reason of its
    // own, unlike a key missing from an object.
    const auto bytes = json::CommandArguments::bytes_payload("relay_upload");
    EXPECT_EQ(
        bytes.required<std::string>("id").error(),
        "invalid args `id` for command `relay_upload`: command relay_upload expected a value for key id but "
        "the IPC call used a bytes payload");
}

TEST(CommandArgumentsTest, ReadsPresentAndAbsentArguments) {
    const auto payload = nlohmann::json::parse(R"({"id":"x","none":null})");
    const json::CommandArguments arguments("pairing_status", payload);
    EXPECT_EQ(arguments.required<std::string>("id").value(), "x");
    EXPECT_EQ(arguments.optional<std::string>("none").value(), std::nullopt);
    EXPECT_EQ(arguments.optional<std::string>("missing").value(), std::nullopt);
    EXPECT_EQ(arguments.optional<std::string>("id").value(), "x");
}

}  // namespace
