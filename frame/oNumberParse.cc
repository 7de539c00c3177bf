#include "oNumberParse.hh"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For a decimal text [first, last) without sign that overflowed or underflowed
// a double: true when its magnitude is large.
bool MagnitudeIsLarge(const char* first, const char* last) {
  const char* end = first;
  while (end < last && *end != 'e' && *end != 'E') ++end;
  const char* point = first;
  while (point < end && *point != '.') ++point;
  // The value is about d.ddd x 10^(place + exponent), d being its first
  // non-zero digit.
  int64_t place = 0;
  bool isFound = false;
  for (const char* c = first; c < end && !isFound; ++c) {
    if (*c == '.' || *c == '0') continue;
    isFound = true;
    place = c < point ? static_cast<int64_t>(point - c) - 1 : -static_cast<int64_t>(c - point);
  }
  if (!isFound) return false;
  int64_t exponent = 0;
  bool isNegativeExponent = false;
  const char* c = end;
  if (c < last) {
    ++c;
    if (c < last && (*c == '+' || *c == '-')) isNegativeExponent = *c++ == '-';
    for (; c < last && exponent < 100000; ++c) exponent = exponent * 10 + (*c - '0');
  }
  return place + (isNegativeExponent ? -exponent : exponent) > 0;
}

}  // namespace

int64_t ParseHeaderInt64(const std::string& text) {
  std::string::size_type position = 0;
  while (position < text.size() && IsCSpace(text[position])) ++position;
  bool isNegative = false;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
    isNegative = text[position] == '-';
    ++position;
  }
  // Accumulate toward the sign so that INT64_MIN itself is reachable; beyond
  // the range the value saturates, as strtoll does.
  const int64_t limit = isNegative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; position < text.size() && IsDigit(text[position]); ++position) {
    const int digit = text[position] - '0';
    if (isNegative) {
      if (value < (limit + digit) / 10) return limit;
      value = value * 10 - digit;
    } else {
      if (value > (limit - digit) / 10) return limit;
      value = value * 10 + digit;
    }
  }
  return value;
}

int32_t ParseHeaderInt32(const std::string& text) {
  // The low 32 bits, as a 64-bit conversion narrowed to an int.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ParseHeaderInt64(text))));
}

double ParseHeaderDouble(const std::string& text) {
  std::string::size_type position = 0;
  while (position < text.size() && IsCSpace(text[position])) ++position;
  const std::string::size_type start = position;
  if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
  const std::string::size_type mantissaStart = position;
  std::string::size_type nbDigits = 0;
  while (position < text.size() && IsDigit(text[position])) ++position, ++nbDigits;
  if (position < text.size() && text[position] == '.') {
    ++position;
    while (position < text.size() && IsDigit(text[position])) ++position, ++nbDigits;
  }
  if (nbDigits == 0) return 0.0;
  // An exponent counts only with at least one digit behind it.
  if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
    std::string::size_type exponent = position + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (exponent < text.size() && IsDigit(text[exponent])) {
      position = exponent;
      while (position < text.size() && IsDigit(text[position])) ++position;
    }
  }
  // from_chars is locale-free and correctly rounded on both builds; it takes
  // no leading '+', so the sign is applied here.
  double value = 0.0;
  const char* first = text.data() + mantissaStart;
  const char* last = text.data() + position;
  const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity and underflow 0, as strtod does: the sign of the
    // decimal magnitude (place of the first non-zero digit plus the exponent)
    // tells which.
    value = MagnitudeIsLarge(first, last) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return text[start] == '-' ? -value : value;
}

int64_t TruncateToInt64(double value) {
  // -2^63 is the lowest int64 and 2^63 the first value beyond the highest.
  if (std::isnan(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(value);
}
