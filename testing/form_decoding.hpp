#pragma once

#include <string>
#include <string_view>

namespace zuvo::testing {

// A name or value of application/x-www-form-urlencoded text as its bytes: "+" is a space and
// "%" with two hexadecimal digits the byte they name.
std::string form_decoded(std::string_view text);

}  // namespace zuvo::testing
