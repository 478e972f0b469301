#pragma once

#include <expected>
#include <utility>

// Propagating an unchanged failure of a std::expected. The failure is handed on as it is; where
// the text changes on the way, write the branch by hand.
//
//   ZUVO_ASSIGN_OR_RETURN(auto folder, resolve_folder(name));   // folder is the value
//   ZUVO_RETURN_IF_ERROR(write_marker(folder));                 // a std::expected<void, E>
//
// The ZUVO_CO_ twins do the same with co_return, inside coroutines.

#define ZUVO_INTERNAL_JOIN_(first, second) first##second
#define ZUVO_INTERNAL_JOIN(first, second) ZUVO_INTERNAL_JOIN_(first, second)
#define ZUVO_INTERNAL_RESULT ZUVO_INTERNAL_JOIN(zuvo_expected_result_, __COUNTER__)

#define ZUVO_INTERNAL_ASSIGN_OR(keyword, result, left, expression) \
    auto result = (expression);                                    \
    if (!result.has_value()) {                                     \
        keyword std::unexpected(std::move(result).error());        \
    }                                                              \
    left = std::move(*result)

#define ZUVO_INTERNAL_IF_ERROR(keyword, result, expression)     \
    do {                                                        \
        auto&& result = (expression);                           \
        if (!result.has_value()) {                              \
            keyword std::unexpected(std::move(result).error()); \
        }                                                       \
    } while (false)

#define ZUVO_ASSIGN_OR_RETURN(left, expression) \
    ZUVO_INTERNAL_ASSIGN_OR(return, ZUVO_INTERNAL_RESULT, left, expression)
#define ZUVO_RETURN_IF_ERROR(expression) ZUVO_INTERNAL_IF_ERROR(return, ZUVO_INTERNAL_RESULT, expression)
#define ZUVO_CO_ASSIGN_OR_RETURN(left, expression) \
    ZUVO_INTERNAL_ASSIGN_OR(co_return, ZUVO_INTERNAL_RESULT, left, expression)
#define ZUVO_CO_RETURN_IF_ERROR(expression) \
    ZUVO_INTERNAL_IF_ERROR(co_return, ZUVO_INTERNAL_RESULT, expression)
