#pragma once

#include <string>
#include <utility>

namespace zuvo::json {

// The text of one complete JSON value as a writer wrote it (compact, keys in the writer's
// order), to be passed on unchanged. Its own type, so that a plain string, which is a JSON
// string value, is never taken for JSON text.
struct WrittenJson {
    explicit WrittenJson(std::string written) : text(std::move(written)) {}

    std::string text;
};

}  // namespace zuvo::json
