/*
 * Reaches a database from a separate Python process, so that tests see it as another program
 * would. The query helpers build on each other, from all results to one statement's rows to a
 * single value, and turn failures into null on the way. The write lock is held by a child process
 * that reports through a marker file.
 */
#include "testing/sqlite_outside.hpp"

#include <thread>

#include "testing/child_process.hpp"

namespace zuvo::testing {
namespace {

const std::filesystem::path python_program = "/usr/bin/python3";

std::string outside_script() {
    return (std::filesystem::path(ZUVO_TEST_SOURCE_DIR) / "testing" / "sqlite_outside.py").string();
}

}  // namespace

nlohmann::json outside_sqlite(const std::filesystem::path& database,
                              const std::vector<std::string>& statements) {
    std::vector<std::string> arguments{outside_script(), database.string()};
    arguments.insert(arguments.end(), statements.begin(), statements.end());
    const auto output = program_output(python_program, arguments, {});
    if (!output) {
        return nullptr;
    }
    // With exceptions off, unreadable output gives a discarded value, which is not an array, so
    // outside_rows turns it into null.
    return nlohmann::json::parse(*output, nullptr, false);
}

nlohmann::json outside_rows(const std::filesystem::path& database, const std::string& statement) {
    const auto results = outside_sqlite(database, {statement});
    return results.is_array() && results.size() == 1 ? results[0] : nlohmann::json();
}

nlohmann::json outside_value(const std::filesystem::path& database, const std::string& statement) {
    const auto rows = outside_rows(database, statement);
    // Both the row list and the first row are checked, since indexing an empty array is undefined.
    return rows.is_array() && !rows.empty() && !rows[0].empty() ? rows[0][0] : nlohmann::json();
}

OutsideWriteLock::OutsideWriteLock(const std::filesystem::path& database, std::chrono::milliseconds hold) {
    const auto marker = database.parent_path() / (database.filename().string() + ".held");
    // A marker left by an earlier holder would otherwise pass for this one's lock.
    std::filesystem::remove(marker);
    // The script takes the hold in seconds, so 1500 milliseconds become "1.500000".
    m_holder = std::make_unique<ChildProcess>(
        python_program,
        std::vector<std::string>{outside_script(), "--hold", database.string(),
                                 std::to_string(static_cast<double>(hold.count()) / 1000), marker.string()},
        std::vector<std::string>{});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The wait ends when the marker appears, after 20 seconds, or at once if the child did not
    // start.
    while (m_holder->started() && !std::filesystem::exists(marker) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read before the marker is removed; false tells the test that the lock was not seen in time.
    m_held = std::filesystem::exists(marker);
    std::filesystem::remove(marker);
}

// Defined here because the header only declares ChildProcess, and unique_ptr needs the complete
// type to delete it.
OutsideWriteLock::~OutsideWriteLock() = default;

void OutsideWriteLock::wait_for_release() {
    (void)m_holder->wait_for_exit(std::chrono::seconds(30));
}

}  // namespace zuvo::testing
