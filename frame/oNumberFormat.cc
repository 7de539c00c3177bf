#include "oNumberFormat.hh"

#include <cstdio>

std::string FormatNumber(double value, int precision) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
  std::string text(buffer);
  // Some C runtimes print three exponent digits ("1e+006"); the files we write
  // must read the same on every platform, so drop leading exponent zeros down
  // to two digits.
  std::string::size_type e = text.find('e');
  if (e == std::string::npos || e + 2 >= text.size()) return text;
  std::string::size_type digits = e + 2;  // after 'e' and the sign
  while (text.size() - digits > 2 && text[digits] == '0') text.erase(digits, 1);
  return text;
}
