#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "testing/test_files.hpp"

// Plugin folders written into real trees for the import tests.
namespace zuvo::plugin_manager::test_support {

inline void put_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    testing::write_file(path, content);
}

inline std::string manifest_json(const std::string& id, const std::string& name = "Hello") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","apiVersion":1})";
}

// A built plugin: a manifest and its module.
inline void put_plugin(const std::filesystem::path& folder, const std::string& id,
                       std::string_view code = "export default {};\n") {
    put_file(folder / "manifest.json", manifest_json(id));
    put_file(folder / "plugin.js", code);
}

}  // namespace zuvo::plugin_manager::test_support
