#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/archive/archive_page_answer.hpp"
#include "app/archive/archive_run_request.hpp"
#include "app/identity/identity_host.hpp"
#include "app/records/archive_request.hpp"

// The archive's steps under the identity lock: they check that the viewer is the signed-in
// person and open observer events with the person's key. Blocking: run them as identity jobs.
namespace zuvo::app::archive {

// The ingest's event and revision unchanged, once the event opens as a fresh observer event for
// the viewer (dated within five minutes of now); the failure text otherwise.
std::expected<records::ArchiveIngest, std::string> archive_prepare_ingest(const std::string& viewer,
                                                                          records::ArchiveIngest ingest,
                                                                          const identity::IdentityHost& host);

// The page answer of a "read", its rows decoded for the viewer.
std::expected<ArchivePageAnswer, std::string> archive_page_result(const std::string& viewer,
                                                                  const ArchivePageRead& read,
                                                                  const identity::IdentityHost& host);

}  // namespace zuvo::app::archive
