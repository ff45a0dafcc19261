#pragma once
// How one configuration token becomes a value: integers, reals, switches and texts.

#include <optional>
#include <string>

namespace veldor {

/// Returns the decimal integer at the start of the token (optional sign, then digits), 0 when there
/// is none; anything after the digits is ignored. Values beyond the int range are clamped to it.
int parseInteger(const std::string& token);

/// Returns the floating-point number at the start of the token (decimal, exponent, "inf" and "nan"
/// forms as the C library reads them), 0 when there is none. Magnitudes beyond the float range
/// round to ±infinity or ±FLT_MAX as a float conversion would.
float parseReal(const std::string& token);

/// Returns true only when the token reads as the integer 1 ("1", "01", "1.0", "1abc").
bool parseSwitch(const std::string& token);

/// Returns the decimal integer at the start of the token (optional sign, then digits; "7abc" gives
/// 7), or nothing when the token does not start with one. Values beyond the long long range come back
/// as its nearest end.
std::optional<long long> leadingInteger(const std::string& token);

/// Returns the floating-point number at the start of the token as the C library reads it ("0.5x"
/// gives 0.5, "inf" and "nan" are numbers), or nothing when the token does not start with one.
std::optional<double> leadingReal(const std::string& token);

/// Returns the token with every double-quote character removed ("\"\"" gives the empty text).
std::string parseText(const std::string& token);

}  // namespace veldor
