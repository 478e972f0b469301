/*
 * Tests the three steps that lead from a Content-Type text to a saved file's name: normalizing the
 * type, choosing a type for a relay's answer, and naming the file after it. The answer's type adds
 * a fallback to application/octet-stream, so naming always has a type to work with.
 */
#include "app/app_agents/agent_media_type.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace zuvo::app::app_agents {
namespace {

TEST(AgentMediaType, KeepsTypeAndSubtypeOfAllowedCharactersOnly) {
    const std::string longest(127, 'x');
    // Each side may have up to 127 characters. Outer blanks, even no-break spaces, are trimmed,
    // but a blank before the slash is refused.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"IMAGE/PNG; charset=x", "image/png"},
        {"  text/plain ;q=1", "text/plain"},
        {"\xc2\xa0image/webp\xc2\xa0", "image/webp"},
        {"application/vnd.api+json", "application/vnd.api+json"},
        {"a_b/c-d.e", "a_b/c-d.e"},
        {longest + "/" + longest, longest + "/" + longest},
        {longest + "x/png", std::nullopt},
        {"image/" + longest + "x", std::nullopt},
        {"png", std::nullopt},
        {"/png", std::nullopt},
        {"image/", std::nullopt},
        {"image/png/x", std::nullopt},
        {"image /png", std::nullopt},
        {"image/p\xc3\xa9", std::nullopt},
        {"image/p*g", std::nullopt},
        {";image/png", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, normalized] : cases) {
        EXPECT_EQ(normalize_agent_mime_type(text), normalized) << text;
    }
}

TEST(AgentMediaType, AnAnswerTypeFallsBackWhenMissingInvisibleOrInvalid) {
    // Stricter than normalizing alone: a leading no-break space or a trailing newline, which
    // trimming could remove, makes the whole header count as missing, while a tab is allowed.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"IMAGE/PNG; charset=x", "image/png"},
        {"\timage/gif", "image/gif"},
        {std::nullopt, "application/octet-stream"},
        {"image/png\x7f", "application/octet-stream"},
        {"\xc2\xa0image/png", "application/octet-stream"},
        {"image/png\n", "application/octet-stream"},
        {"nonsense", "application/octet-stream"},
    };
    for (const auto& [header, type] : cases) {
        EXPECT_EQ(agent_media_answer_type(header), type) << header.value_or("<none>");
    }
    EXPECT_TRUE(is_inline_image_type("image/jpeg"));
    EXPECT_FALSE(is_inline_image_type("image/svg+xml"));
    // The match is exact, so callers must pass a normalized type.
    EXPECT_FALSE(is_inline_image_type("IMAGE/PNG"));
}

TEST(AgentMediaType, ABareHashIsNamedAfterAShortSubtype) {
    const std::string hash(64, 'a');
    // Eight characters still make an extension. "svg+xml" has only seven, so its plus sign is what
    // rules it out.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {hash, "image/png", hash + ".png"},
        {hash, "application/octet-stream", hash},
        {hash, "video/x-matroska", hash},
        {hash, "image/svg+xml", hash},
        {hash, "audio/12345678", hash + ".12345678"},
        {hash + ".jpg", "image/png", hash + ".jpg"},
        {hash + ".thumb.jpg", "image/webp", hash + ".thumb.jpg"},
    };
    for (const auto& [segment, type, name] : cases) {
        EXPECT_EQ(agent_media_file_name(segment, type), name) << type;
    }
}

}  // namespace
}  // namespace zuvo::app::app_agents
