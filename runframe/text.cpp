#include "runframe/text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "runframe/run_error.h"

namespace rf {

void check_text_length(std::size_t length) {
  if (length > max_text_length) raise_error(ErrorNumber::illegal_function_call);
}

Text join(std::string_view a, std::string_view b) {
  check_text_length(a.size() + b.size());
  Text result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

void append(Text& text, std::string_view more) {
  check_text_length(text.size() + more.size());
  text.append(more);
}

Single add_one(Single value) { return static_cast<Single>(static_cast<double>(value) + 1.0); }

// A value that no counter can hold (infinity, not-a-number) fails with 6,
// as the arithmetic that would have made it does.
Text number_text(Single value) {
  if (!std::isfinite(value)) raise_error(ErrorNumber::overflow);
  const char sign = std::signbit(value) && value != 0 ? '-' : ' ';
  if (value == 0) return Text{sign, '0'};
  if (std::fabs(value) < 1e7f && value == std::trunc(value)) {
    // A whole number of up to seven digits is just its digits; counters
    // and entry numbers take this way, which spares the decimal expansion.
    char digits[8];
    std::size_t start = sizeof digits;
    for (auto rest = static_cast<std::uint32_t>(std::fabs(value)); rest > 0; rest /= 10) {
      digits[--start] = static_cast<char>('0' + rest % 10);
    }
    Text result(1, sign);
    result.append(digits + start, sizeof digits - start);
    return result;
  }

  // 16 significant digits: d.ddddddddddddddde+XX.
  char expansion[32];
  std::snprintf(expansion, sizeof expansion, "%.15e", std::fabs(static_cast<double>(value)));
  char digits[8] = {expansion[0], expansion[2], expansion[3], expansion[4],
                    expansion[5], expansion[6], expansion[7], expansion[8]};
  int first_power = std::atoi(expansion + 18);  // power of ten of the first digit

  // Keep seven digits, rounding on the eighth alone.
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++first_power;
    }
  }
  int n = 7;
  while (n > 1 && digits[n - 1] == '0') --n;
  const int e = first_power - (n - 1);
  const int p = n + e;

  Text result(1, sign);
  if (p > 7 || e < -7) {
    result += digits[0];
    if (n > 1) {
      result += '.';
      result.append(digits + 1, n - 1);
    }
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", p - 1 >= 0 ? '+' : '-', std::abs(p - 1));
    result += exponent;
  } else if (p <= 0) {
    result += '.';
    result.append(-p, '0');
    result.append(digits, n);
  } else if (p >= n) {
    result.append(digits, n);
    result.append(p - n, '0');
  } else {
    result.append(digits, p);
    result += '.';
    result.append(digits + p, n - p);
  }
  return result;
}

namespace {

bool is_ignored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

int digit_value(char c, int base) {
  int value = 16;
  if (is_digit(c)) value = c - '0';
  else if (upper(c) >= 'A' && upper(c) <= 'F') value = upper(c) - 'A' + 10;
  return value < base ? value : -1;
}

// A number of the same reading rules without point or exponent and of up
// to 15 digits, which a double holds exactly: most numbers are such, and
// they need no decimal text of their own. Nothing for any other number.
std::optional<double> plain_whole_number(std::string_view text) {
  std::size_t i = 0;
  auto skip_ignored = [&] {
    while (i < text.size() && is_ignored(text[i])) ++i;
  };
  skip_ignored();
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t whole = 0;
  int digits = 0;
  for (;; ++i) {
    skip_ignored();
    if (i >= text.size() || !is_digit(text[i]) || digits == 15) break;
    whole = whole * 10 + (text[i] - '0');
    ++digits;
  }
  if (i < text.size() && (is_digit(text[i]) || text[i] == '.' || upper(text[i]) == 'E' || upper(text[i]) == 'D')) {
    return std::nullopt;
  }
  return whole == 0 ? 0.0 : static_cast<double>(negative ? -whole : whole);  // "-0" reads as plain 0
}

// A whole number after "&": H for hexadecimal, O or nothing for octal.
// Every byte counts here, blanks too; the first byte that is no digit of
// the base ends it. Beyond 32 bits (FFFFFFFF) it fails with 6.
double parse_based_number(std::string_view text) {
  std::size_t i = 1;
  int base = 8;
  if (i < text.size() && upper(text[i]) == 'H') {
    base = 16;
    ++i;
  } else if (i < text.size() && upper(text[i]) == 'O') {
    ++i;
  }
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = digit_value(text[i], base);
    if (digit < 0) break;
    value = value * base + digit;
    if (value > 0xFFFFFFFFu) raise_error(ErrorNumber::overflow);
  }
  return static_cast<double>(value);
}

}  // namespace

// A type mark ("!", "#", "%", "&") directly after a number ends it like any
// other byte that does not fit, so "12%" reads as 12.
double parse_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_ignored(text[start])) ++start;
  text = text.substr(start, 255);
  if (!text.empty() && text[0] == '&') return parse_based_number(text);
  if (const std::optional<double> whole = plain_whole_number(text)) return *whole;

  // The number is gathered as a plain decimal text so that strtod builds the
  // correctly rounded value (the programs never leave the "C" locale).
  std::string number;
  bool has_digits = false;
  std::size_t i = 0;
  auto skip_ignored = [&] {
    while (i < text.size() && is_ignored(text[i])) ++i;
  };
  auto take_sign = [&](std::string& out) {
    skip_ignored();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
  };

  take_sign(number);
  bool has_point = false;
  for (;; ++i) {
    skip_ignored();
    if (i >= text.size()) break;
    if (is_digit(text[i])) {
      number += text[i];
      has_digits = true;
    } else if (text[i] == '.' && !has_point) {
      number += '.';
      has_point = true;
    } else {
      break;
    }
  }
  if (!has_digits) return 0.0;

  if (i < text.size() && (upper(text[i]) == 'E' || upper(text[i]) == 'D')) {
    ++i;
    std::string exponent = "e";
    take_sign(exponent);
    bool has_exponent_digits = false;
    for (;; ++i) {
      skip_ignored();
      if (i >= text.size() || !is_digit(text[i])) break;
      exponent += text[i];
      has_exponent_digits = true;
    }
    if (has_exponent_digits) number += exponent;
  }

  const double value = std::strtod(number.c_str(), nullptr);
  if (std::isinf(value)) raise_error(ErrorNumber::overflow);
  return value == 0 ? 0.0 : value;  // "-0" and underflow read as plain 0
}

Text substring(std::string_view text, int start, int count) {
  if (count < 0 || start < 1) raise_error(ErrorNumber::illegal_function_call);
  if (static_cast<std::size_t>(start) > text.size()) return Text();
  return Text(text.substr(start - 1, count));
}

std::string_view without_trailing_blanks(std::string_view text) {
  std::size_t length = text.size();
  // Eight blanks at a time while more than eight bytes are left: fields
  // padded with blanks are trimmed for every listing line.
  constexpr std::uint64_t eight_blanks = 0x2020202020202020u;
  while (length > 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + length - 8, sizeof word);
    if (word != eight_blanks) break;
    length -= 8;
  }
  while (length >= 2 && text[length - 1] == ' ') --length;
  return text.substr(0, length);
}

void trim_trailing_blanks(Text& text) { text.resize(without_trailing_blanks(text).size()); }

void lower_ascii_letters(Text& text) {
  for (char& c : text) c = lower_ascii_letter(c);
}

}  // namespace rf
