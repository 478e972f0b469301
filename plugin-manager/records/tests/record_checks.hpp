#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "plugin-manager/records/manifest.hpp"

// Checks shared by the record tests of this folder.
namespace zuvo::plugin_manager::records::checks {

// A reading failed with `fault` followed by the reader's position, or succeeded when `fault` is
// empty.
template <class T>
void expect_outcome(const std::expected<T, std::string>& outcome, const std::string& fault) {
    if (fault.empty()) {
        EXPECT_TRUE(outcome.has_value()) << outcome.error();
        return;
    }
    ASSERT_FALSE(outcome.has_value()) << "read, expected: " << fault;
    EXPECT_TRUE(outcome.error().starts_with(fault + " at line ")) << outcome.error();
}

// The same outcome, value or failure text, from two readers.
template <class T>
void expect_same_outcome(const std::expected<T, std::string>& left,
                         const std::expected<T, std::string>& right) {
    ASSERT_EQ(left.has_value(), right.has_value());
    if (left) {
        EXPECT_TRUE(*left == *right);
    } else {
        EXPECT_EQ(left.error(), right.error());
    }
}

// A manifest of API version 1 with nothing optional.
inline Manifest plain_manifest(std::string id, std::string name) {
    Manifest manifest;
    manifest.id = std::move(id);
    manifest.name = std::move(name);
    manifest.api_version = 1;
    return manifest;
}

}  // namespace zuvo::plugin_manager::records::checks
