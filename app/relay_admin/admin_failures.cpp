#include "app/relay_admin/admin_failures.hpp"

#include <utility>

namespace zuvo::app::relay_admin {

records::AdminFailure local_admin_failure(std::string_view message) {
    records::AdminFailure failure;
    failure.category = records::Category::NotSent;
    failure.not_sent = true;
    failure.message = std::string(message);
    return failure;
}

records::AdminFailure answer_admin_failure(AnswerFailure answer) {
    return records::AdminFailure{.category = answer.category,
                                 .status = answer.status,
                                 .body_complete = answer.body_complete,
                                 .body_empty = answer.body_empty,
                                 .code = std::move(answer.code),
                                 .not_sent = false,
                                 .auth_lost = answer.status == 401 || answer.status == 403,
                                 .message = std::move(answer.message)};
}

records::AdminFailure unconfirmed_admin_failure(std::string_view message) {
    records::AdminFailure failure;
    failure.category = records::Category::Ambiguous;
    failure.message = std::string(message);
    return failure;
}

}  // namespace zuvo::app::relay_admin
