#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

namespace zuvo::app::dispatch {

// The managed states of the running application, one per state type, created once at start-up
// or by the setup step and shared with command handlers. Each state guards itself; the registry's
// own lock is held only while a type is looked up or added.
class ManagedStates {
public:
    // Registering a type twice is a programming error: the process stops.
    template <typename State>
    void manage(std::shared_ptr<State> state) {
        add(std::type_index(typeid(State)), std::static_pointer_cast<void>(std::move(state)));
    }

    template <typename State>
    [[nodiscard]] std::shared_ptr<State> find() const {
        return std::static_pointer_cast<State>(lookup(std::type_index(typeid(State))));
    }

private:
    void add(std::type_index type, std::shared_ptr<void> state);
    [[nodiscard]] std::shared_ptr<void> lookup(std::type_index type) const;

    mutable std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_states;
};

}  // namespace zuvo::app::dispatch
