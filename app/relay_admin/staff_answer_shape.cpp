/*
 * Judges a staff answer by the route type held in the request variant. AnswerOf maps a route to
 * its record at compile time, and both public functions visit the request to pick that type: one
 * checks a whole parsed value, the other hands out a function pointer that checks a single list
 * element. Lists go through element_reads_as either way, so both paths accept the same elements.
 * No state is kept between calls.
 */
#include "app/relay_admin/staff_answer_shape.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/records/staff_action_records.hpp"
#include "app/records/staff_lists.hpp"
#include "app/records/staff_member_records.hpp"
#include "app/records/staff_report_records.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay_admin {

namespace {

namespace staff_route = records::staff_route;

// The record, list or page that each route answers with; a lifted restriction answers with no
// body and a direct action with a state that must match the status, so neither has one here.
template <class Route>
struct AnswerOf;

// The template has no general definition, so a route added to the variant without a specialization
// here does not compile, unless the visitors below single it out.
template <>
struct AnswerOf<staff_route::Probe> {
    using Type = records::Probe;
};
// Naming a std::vector is what marks a route as a list: IsList recognises it, the answer is then
// read element by element, and staff_list_element_check returns a check for it.
template <>
struct AnswerOf<staff_route::ListReports> {
    using Type = std::vector<records::Report>;
};
template <>
struct AnswerOf<staff_route::GetReport> {
    using Type = records::Report;
};
template <>
struct AnswerOf<staff_route::ResolveReport> {
    using Type = records::Resolution;
};
template <>
struct AnswerOf<staff_route::ReopenReport> {
    using Type = records::Reopen;
};
template <>
struct AnswerOf<staff_route::CancelReport> {
    using Type = records::Cancelled;
};
template <>
struct AnswerOf<staff_route::ListFeedback> {
    using Type = std::vector<records::FeedbackSummary>;
};
template <>
struct AnswerOf<staff_route::GetFeedback> {
    using Type = records::Feedback;
};
template <>
struct AnswerOf<staff_route::SetFeedbackStatus> {
    using Type = records::FeedbackState;
};
template <>
struct AnswerOf<staff_route::ListOperators> {
    using Type = std::vector<records::Operator>;
};
template <>
struct AnswerOf<staff_route::PutOperator> {
    using Type = records::Operator;
};
template <>
struct AnswerOf<staff_route::DeleteOperator> {
    using Type = records::Deleted;
};
template <>
struct AnswerOf<staff_route::ListRestrictions> {
    using Type = records::Page<records::Restriction>;
};
template <>
struct AnswerOf<staff_route::ListCommunities> {
    using Type = records::Page<records::StaffCommunity>;
};
template <>
struct AnswerOf<staff_route::SearchMembers> {
    using Type = records::Items<records::Member>;
};
template <>
struct AnswerOf<staff_route::GetMember> {
    using Type = records::MemberDetail;
};
template <>
struct AnswerOf<staff_route::GetEvent> {
    using Type = records::EventPreview;
};

// A direct action's state must match the status: taken at once (200) or still under way (202).
bool direct_action_fits(std::uint16_t status, const nlohmann::json& value) {
    using records::DirectActionOutcome;
    using records::DirectActionState;
    // The state is part of the alternative's type, so reading the record settles it and only the
    // status is left to compare. A pending state with 200 is refused, as is a succeeded one with
    // 202, and any other status fits neither.
    const auto answer = json::read_value<records::DirectAction>(value);
    if (!answer) {
        return false;
    }
    return (status == 200 &&
            std::holds_alternative<DirectActionOutcome<DirectActionState::Succeeded>>(*answer)) ||
           (status == 202 &&
            std::holds_alternative<DirectActionOutcome<DirectActionState::Pending>>(*answer));
}

template <class Answer>
struct IsList : std::false_type {};
template <class Element>
struct IsList<std::vector<Element>> : std::true_type {};

// A plain function without captures, so its address can serve as a ListElementCheck that stays
// valid after the request that selected it is gone.
template <class Element>
bool element_reads_as(const nlohmann::json& element) {
    return json::read_value<Element>(element).has_value();
}

// Whether the value reads as the answer. A list is read one element at a time, each dropped once
// read.
template <class Answer>
bool reads_as(const nlohmann::json& value) {
    // The array test must come first, since iterating a JSON object walks its member values and an
    // object with fitting members would pass as a list. An empty array fits, because all_of holds
    // over nothing.
    if constexpr (IsList<Answer>::value) {
        return value.is_array() && std::ranges::all_of(value, element_reads_as<typename Answer::value_type>);
    } else {
        return json::read_value<Answer>(value).has_value();
    }
}

}  // namespace

bool decode_staff_response(const records::StaffRequest& request, std::uint16_t status,
                           const std::optional<nlohmann::json>& value) {
    // The route is passed only for its type. The branches must be `if constexpr`, or AnswerOf
    // would be instantiated for the two routes that have none.
    return std::visit(
        [&]<class Route>(const Route&) {
            if constexpr (std::is_same_v<Route, staff_route::LiftRestriction>) {
                // A body of just `null` is still a value, so it does not count as empty here.
                return !value.has_value();
            } else if constexpr (std::is_same_v<Route, staff_route::DirectAction>) {
                return value.has_value() && direct_action_fits(status, *value);
            } else {
                return value.has_value() && reads_as<typename AnswerOf<Route>::Type>(*value);
            }
        },
        request);
}

std::optional<ListElementCheck> staff_list_element_check(const records::StaffRequest& request) {
    return std::visit(
        []<class Route>(const Route&) -> std::optional<ListElementCheck> {
            if constexpr (!std::is_same_v<Route, staff_route::LiftRestriction> &&
                          !std::is_same_v<Route, staff_route::DirectAction>) {
                using Answer = typename AnswerOf<Route>::Type;
                if constexpr (IsList<Answer>::value) {
                    // ListOperators, for example, yields the check for records::Operator, while
                    // PutOperator answers with a single operator and yields nothing.
                    return &element_reads_as<typename Answer::value_type>;
                }
            }
            return std::nullopt;
        },
        request);
}

}  // namespace zuvo::app::relay_admin
