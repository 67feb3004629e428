/*
 * Formats floats in two steps: shortest_decimal turns std::to_chars' scientific output into a
 * digit string and a power of ten, and layout picks plain or exponent notation from where the
 * decimal point falls. Zero, signed or not, is answered before either step.
 */
#include "support/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tavu {
namespace {

struct Decimal {
  bool negative = false;
  std::string digits;  // without leading or trailing zeros, at least one digit
  int exponent = 0;    // value = digits x 10^exponent
};

template <class F>
Decimal shortest_decimal(F value) {
  char buffer[64];
  // Scientific form gives one leading digit and then the shortest round-trip rest, e.g. 12.5
  // becomes "1.25e+01".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  Decimal d;
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent10 = std::atoi(std::string(text.substr(e + 1)).c_str());
  for (char c : mantissa)
    if (c != '.') d.digits.push_back(c);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  // Worked: "1.25e+01" gives digits "125" and exponent10 1, so exponent = 1 - 3 + 1 = -1, and 125
  // x 10^-1 = 12.5.
  d.exponent = exponent10 - static_cast<int>(d.digits.size()) + 1;
  return d;
}

std::string layout(const Decimal& d, int upper, int lower) {
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  const int k = d.exponent;
  // p counts the digits before the decimal point: for 12.5, n=3 and k=-1 give p=2, hence "12.5";
  // for 0.05, digits "5" and k=-2 give p=-1, hence "0.05".
  const int p = n + k;
  if (k >= 0 && p <= upper) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < p && p <= upper) {
    out += d.digits.substr(0, static_cast<std::size_t>(p));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(p));
  } else if (lower < p && p <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-p), '0');
    out += d.digits;
  } else {
    out += d.digits[0];
    if (n > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    // The exponent printed is p - 1 because one digit stays before the point: 1e16 has digits "1",
    // k=16, p=17, past the upper bound 16, giving "1e16".
    out += std::to_string(p - 1);
  }
  return out;
}

template <class F>
std::string format(F value, int upper, int lower) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  return layout(shortest_decimal(value), upper, lower);
}

}  // namespace

// A double stays plain while p is at most 16 and above -5, so 1e-5 prints "0.00001" but 1e-6
// prints "1e-6"; a float uses 13 and -6.
std::string format_f64(double value) { return format(value, 16, -5); }
std::string format_f32(float value) { return format(value, 13, -6); }

}  // namespace tavu
