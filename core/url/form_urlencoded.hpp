#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuvo::url {

// One value as the application/x-www-form-urlencoded serializer writes it: a space as "+", ASCII
// letters, digits and "*", "-", ".", "_" as they are, every other byte of the UTF-8 text as "%"
// and two uppercase hexadecimal digits.
std::string form_urlencode(std::string_view value);

// Name-value pairs in the given order, each as name "=" value, joined by "&".
std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace zuvo::url
