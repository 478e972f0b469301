#pragma once

#include <cstddef>
#include <string_view>

namespace zuvo::app::pairing {

// The root certificates the pairing connection trusts, as PEM, built into the program.
std::string_view pairing_root_certificates_pem();
std::size_t pairing_root_certificate_count();

}  // namespace zuvo::app::pairing
