#pragma once

#include <chrono>
#include <thread>

namespace zuvo::testing {

// Whether `holds` comes true within `limit`, asked every few milliseconds: for effects that
// another thread brings about after the answer a test waits for (a folder dropped on the
// blocking pool).
template <typename Condition>
bool eventually(Condition holds, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zuvo::testing
