#pragma once

#include <string>

namespace zuvo::json {

// The writer's form of a finite double: the shortest digits that read back as the same number,
// in plain notation while the decimal point stays within 16 digits (an integral value gets ".0",
// as in 2.0), in exponent notation beyond ("1e21", "1.5e-7").
void append_double(std::string& out, double value);

// The same for a single-precision value: the shortest digits that read back as the same float.
void append_float(std::string& out, float value);

// The form in which failure texts show a floating-point number: the shortest digits that read
// back as the same double, never in exponent notation, with ".0" when there is no fraction.
std::string describe_double(double value);

}  // namespace zuvo::json
