#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zuvo::testing {

// Runs each statement on the database with Python's sqlite3 module in autocommit, as a reader
// and writer outside Zuvo, and gives for each statement its rows (arrays of values); null when
// Python failed.
nlohmann::json outside_sqlite(const std::filesystem::path& database,
                              const std::vector<std::string>& statements);
// The rows of one statement run that way.
nlohmann::json outside_rows(const std::filesystem::path& database, const std::string& statement);
// The one value of a statement's first row run that way; null when there is none.
nlohmann::json outside_value(const std::filesystem::path& database, const std::string& statement);

class ChildProcess;

// A second process holding the database's write lock (BEGIN IMMEDIATE) for `hold`, taken before
// the constructor returns.
class OutsideWriteLock {
public:
    OutsideWriteLock(const std::filesystem::path& database, std::chrono::milliseconds hold);
    OutsideWriteLock(const OutsideWriteLock&) = delete;
    OutsideWriteLock& operator=(const OutsideWriteLock&) = delete;
    ~OutsideWriteLock();

    [[nodiscard]] bool held() const { return m_held; }
    // Waits until the holder has let go and ended.
    void wait_for_release();

private:
    std::unique_ptr<ChildProcess> m_holder;
    bool m_held = false;
};

}  // namespace zuvo::testing
