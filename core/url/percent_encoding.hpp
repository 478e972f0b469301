#pragma once

#include <string>
#include <string_view>

namespace zuvo::url {

// The percent-encode sets of the URL standard. Every byte above 0x7E is in each set, so encoding
// byte by byte encodes UTF-8 text exactly as encoding code point by code point would.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool is_in_encode_set(unsigned char byte, EncodeSet set);

void append_percent_encoded(std::string& output, std::string_view input, EncodeSet set);

std::string percent_decode(std::string_view input);

}  // namespace zuvo::url
