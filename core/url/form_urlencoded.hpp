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
// The same, appended to `encoded`; with room reserved for three bytes per byte of the value it
// never moves the text, so a secret value leaves no copy behind.
void append_form_urlencoded(std::string& encoded, std::string_view value);

using FormPairs = std::vector<std::pair<std::string_view, std::string_view>>;

// Name-value pairs in the given order, each as name "=" value, joined by "&". Room for the
// longest encoding is reserved first, so a secret value leaves no copy behind.
std::string form_urlencode_pairs(const FormPairs& pairs);

// application/x-www-form-urlencoded text as its name-value pairs, in order, as the URL
// standard's parser reads it: split at "&", empty pieces skipped, the name ending at the first
// "=" (a piece without one is a name with an empty value), "+" read as a space and then
// percent-escapes decoded. The bytes are not checked as UTF-8; repeated names stay repeated.
std::vector<std::pair<std::string, std::string>> form_urldecode_pairs(std::string_view text);
// One name or value: "+" as a space, then percent-escapes decoded.
std::string form_urldecode(std::string_view text);

}  // namespace zuvo::url
