// Fuzz target for the number rules: parse_number must read any bytes without
// crashing and never give infinity or not-a-number; number_text of any
// single-precision bit pattern must match a slow exact reference.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runframe/run_error.h"
#include "runframe/text.h"

namespace {

// Decimal digits, most significant first, of a non-negative big integer.
using Digits = std::vector<int>;

void multiply(Digits& digits, int factor) {
  int carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    const int product = *it * factor + carry;
    *it = product % 10;
    carry = product / 10;
  }
  while (carry > 0) {
    digits.insert(digits.begin(), carry % 10);
    carry /= 10;
  }
}

// Exact decimal expansion of a finite positive float: its digits and the
// power of ten of the first digit.
void exact_expansion(float value, Digits& digits, int& first_power) {
  int binary_exponent = 0;
  const float fraction = std::frexp(value, &binary_exponent);
  // value = mantissa * 2^(binary_exponent - 24), mantissa a 24-bit integer.
  long mantissa = std::lround(std::ldexp(fraction, 24));
  int power_of_two = binary_exponent - 24;
  digits.clear();
  for (char c : std::to_string(mantissa)) digits.push_back(c - '0');
  int power_of_ten = 0;  // value = digits * 10^power_of_ten
  for (; power_of_two > 0; --power_of_two) multiply(digits, 2);
  for (; power_of_two < 0; ++power_of_two) {
    multiply(digits, 5);  // x / 2 = x * 5 / 10
    --power_of_ten;
  }
  first_power = power_of_ten + static_cast<int>(digits.size()) - 1;
}

// Adds one to the last digit, carrying leftwards; all nines become 1 one
// decade higher.
void add_one_at_last(Digits& digits, int& first_power) {
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[i] == 9) digits[i--] = 0;
  if (i >= 0) {
    ++digits[i];
  } else {
    digits.insert(digits.begin(), 1);
    digits.pop_back();
    ++first_power;
  }
}

// Rounds the digits to count significant ones, ties to even on the exact
// remainder, as a correctly rounding printf does.
void round_exact(Digits& digits, int& first_power, std::size_t count) {
  if (digits.size() <= count) {
    digits.resize(count, 0);
    return;
  }
  bool up = digits[count] > 5;
  if (digits[count] == 5) {
    bool beyond = false;
    for (std::size_t i = count + 1; i < digits.size(); ++i) beyond = beyond || digits[i] != 0;
    up = beyond || digits[count - 1] % 2 == 1;
  }
  digits.resize(count);
  if (up) add_one_at_last(digits, first_power);
}

std::string reference_number_text(float value) {
  std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
  if (value == 0) return sign + "0";
  Digits digits;
  int first_power = 0;
  exact_expansion(std::fabs(value), digits, first_power);
  round_exact(digits, first_power, 16);
  // Seven digits from the eighth alone, no look beyond it.
  const bool up = digits[7] >= 5;
  digits.resize(7);
  if (up) add_one_at_last(digits, first_power);
  std::string kept;
  for (int d : digits) kept += static_cast<char>('0' + d);
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();

  const int before_point = first_power + 1;
  const int last_power = first_power - static_cast<int>(kept.size()) + 1;
  if (before_point > 7 || last_power < -7) {
    std::string mantissa = kept.substr(0, 1);
    if (kept.size() > 1) mantissa += "." + kept.substr(1);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%+03d", first_power);
    return sign + mantissa + exponent;
  }
  // Plain form: pad with zeros on both sides of the point, then trim them.
  std::string left, right;
  for (int power = 6; power >= -7; --power) {
    const int index = first_power - power;
    const char digit = index >= 0 && index < static_cast<int>(kept.size()) ? kept[index] : '0';
    (power >= 0 ? left : right) += digit;
  }
  left.erase(0, left.find_first_not_of('0'));
  right.erase(right.find_last_not_of('0') + 1);
  return sign + left + (right.empty() ? "" : "." + right);
}

void check_number_text(float value) {
  if (!std::isfinite(value)) {
    try {
      rf::number_text(value);
    } catch (const rf::RunError& error) {
      if (error.number == rf::ErrorNumber::overflow) return;
    }
    std::abort();
  }
  const std::string got = rf::number_text(value);
  const std::string expected = reference_number_text(value);
  if (got != expected) {
    std::fprintf(stderr, "number_text(%.9g): got \"%s\", expected \"%s\"\n", value, got.c_str(),
                 expected.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(float)) {
    float value;
    std::memcpy(&value, data, sizeof value);
    check_number_text(value);
  }
  try {
    const double value = rf::parse_number(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!std::isfinite(value)) std::abort();
  } catch (const rf::RunError& error) {
    if (error.number != rf::ErrorNumber::overflow) std::abort();
  }
  return 0;
}
