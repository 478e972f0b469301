/*
 * Keeps the registry in a function-local static, whose initialisation is thread-safe.
 */
#include "app/relay/project_git/git_reads.hpp"

namespace zuvo::app::relay::project_git {

media::Uploads& git_reads() {
    static media::Uploads reads;
    return reads;
}

}  // namespace zuvo::app::relay::project_git
