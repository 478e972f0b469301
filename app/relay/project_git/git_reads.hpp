#pragma once

#include "app/relay/media/upload_registry.hpp"

namespace zuvo::app::relay::project_git {

// The running project reads by their ids, and the ids cancelled before their read began: a
// registry of the uploads' kind, one for the whole process, made on first use.
media::Uploads& git_reads();

}  // namespace zuvo::app::relay::project_git
