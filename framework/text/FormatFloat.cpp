#include "framework/text/FormatFloat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "framework/text/ShownValue.h"

namespace {

// The digits a double holds reliably; rounding to them first makes 1.005 read as typed.
constexpr int kSignificantDigits = 15;
// A picture without exponent gives up to this many integer digits, the general form beyond.
constexpr int kMaxFixedIntegerDigits = 18;
// Least digits an exponent can be asked for ("E+0000").
constexpr int kMaxExponentDigits = 4;

// |value| = 0.d1 d2 ... dn x 10^exponent with no trailing zero digit; no digits means zero.
struct TDecimal {
  std::string digits;
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }
};

void StripTrailingZeros(TDecimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// |value| to kSignificantDigits digits, correctly rounded; to_chars never reads the locale.
TDecimal ToDecimal(double value) {
  TDecimal d;
  if (value == 0) return d;
  char buffer[64];
  // "d.dddddddddddddde+XXX"
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, kSignificantDigits - 1);
  *result.ptr = '\0';
  d.digits.push_back(buffer[0]);
  d.digits.append(buffer + 2, kSignificantDigits - 1);
  d.exponent = std::atoi(buffer + 2 + kSignificantDigits - 1 + 1) + 1;
  StripTrailingZeros(d);
  return d;
}

// Keeps the first `count` digits, rounding half away from zero on the digit after them.
void RoundDigits(TDecimal& d, int count) {
  if (d.IsZero() || count >= static_cast<int>(d.digits.size())) return;
  if (count < 0) {
    d = TDecimal{};
    return;
  }
  const bool up = d.digits[count] >= '5';
  d.digits.resize(count);
  if (up) {
    int i = count - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(d);
}

// The general form: what an empty picture shows.
std::string FormatGeneral(double value) {
  const TDecimal d = ToDecimal(value);
  if (d.IsZero()) return "0";
  std::string out = value < 0 ? "-" : "";
  if (d.exponent > kSignificantDigits || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'E';
    out += std::to_string(d.exponent - 1);
  } else if (d.exponent <= 0) {
    out += "0.";
    out.append(-d.exponent, '0');
    out += d.digits;
  } else {
    std::string whole = d.digits.substr(0, std::min<size_t>(d.exponent, d.digits.size()));
    whole.append(d.exponent - whole.size(), '0');
    out += whole;
    if (static_cast<int>(d.digits.size()) > d.exponent) {
      out += '.';
      out.append(d.digits, d.exponent);
    }
  }
  return out;
}

// One section of a picture, with what a scan of it finds.
struct TSection {
  std::string_view text;
  int digitCount = 0;      // "0" and "#" placeholders, exponent digits not counted
  int decimalIndex = 0;    // placeholders before the first "."
  int forcedIntegers = 0;  // integer places shown even when zero (from the first "0" on)
  int forcedDecimals = 0;  // decimals shown even when zero (up to the last "0")
  bool thousands = false;
  bool scientific = false;

  int Decimals() const { return digitCount - decimalIndex; }
};

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Index just past the quoted text that opens at `i` (an unclosed quote runs to the end); the
// text between the quotes goes to `inside`.
size_t SkipQuoted(std::string_view text, size_t i, std::string_view* inside = nullptr) {
  const size_t close = text.find(text[i], i + 1);
  const size_t end = close == std::string_view::npos ? text.size() : close;
  if (inside != nullptr) *inside = text.substr(i + 1, end - i - 1);
  return close == std::string_view::npos ? text.size() : close + 1;
}

bool IsExponentAt(std::string_view text, size_t i) {
  return (text[i] == 'E' || text[i] == 'e') && i + 1 < text.size() &&
         (text[i + 1] == '+' || text[i + 1] == '-');
}

TSection ScanSection(std::string_view text) {
  TSection s;
  s.text = text;
  int decimalIndex = -1;
  int firstZero = -1;
  int lastZero = -1;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (IsQuote(c)) {
      i = SkipQuoted(text, i);
      continue;
    }
    if (c == '0' || c == '#') {
      if (c == '0') {
        if (firstZero < 0) firstZero = s.digitCount;
        lastZero = s.digitCount;
      }
      ++s.digitCount;
    } else if (c == '.') {
      if (decimalIndex < 0) decimalIndex = s.digitCount;
    } else if (c == ',') {
      s.thousands = true;
    } else if (!s.scientific && IsExponentAt(text, i)) {
      s.scientific = true;
      i += 2;
      while (i < text.size() && text[i] == '0') ++i;
      continue;
    }
    ++i;
  }
  s.decimalIndex = decimalIndex < 0 ? s.digitCount : decimalIndex;
  if (firstZero >= 0 && firstZero < s.decimalIndex) s.forcedIntegers = s.decimalIndex - firstZero;
  if (lastZero >= s.decimalIndex) s.forcedDecimals = lastZero - s.decimalIndex + 1;
  return s;
}

// |value| rounded as the section shows it.
TDecimal RoundFor(const TSection& s, double value) {
  TDecimal d = ToDecimal(value);
  if (s.scientific) {
    RoundDigits(d, s.digitCount);
  } else {
    RoundDigits(d, d.exponent + s.Decimals());
  }
  return d;
}

// Writes the section with the rounded magnitude `d`; `minus` puts "-" in front.
std::string Render(const TSection& s, const TDecimal& d, bool minus) {
  // Integer and decimal digit texts.
  std::string integers;
  std::string decimals;
  int exponentOut = 0;
  if (s.scientific) {
    if (!d.IsZero()) exponentOut = d.exponent - s.decimalIndex;
    integers = d.digits.substr(0, std::min<size_t>(s.decimalIndex, d.digits.size()));
    integers.append(s.decimalIndex - integers.size(), '0');
    if (static_cast<int>(d.digits.size()) > s.decimalIndex) {
      decimals = d.digits.substr(s.decimalIndex);
    }
  } else {
    if (d.exponent > 0) {
      integers = d.digits.substr(0, std::min<size_t>(d.exponent, d.digits.size()));
      integers.append(d.exponent - integers.size(), '0');
      if (static_cast<int>(d.digits.size()) > d.exponent) decimals = d.digits.substr(d.exponent);
    } else if (!d.IsZero()) {
      decimals = std::string(-d.exponent, '0') + d.digits;
    }
    if (static_cast<int>(integers.size()) < s.forcedIntegers) {
      integers.insert(0, s.forcedIntegers - integers.size(), '0');
    }
  }
  const int shownDecimals = std::max<int>(decimals.size(), s.forcedDecimals);

  std::string out = minus ? "-" : "";
  const int integerCount = static_cast<int>(integers.size());
  // Integer digits whose power of ten lies in [low, high], with their thousands separators.
  auto putIntegers = [&](int low, int high) {
    for (int power = std::min(high, integerCount - 1); power >= low; --power) {
      out += integers[integerCount - 1 - power];
      if (s.thousands && power > 0 && power % 3 == 0) out += ',';
    }
  };
  int placeholder = 0;
  bool pointSeen = false;
  bool exponentSeen = false;
  const std::string_view text = s.text;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (IsQuote(c)) {
      std::string_view inside;
      i = SkipQuoted(text, i, &inside);
      out.append(inside);
      continue;
    }
    if (c == '0' || c == '#') {
      if (placeholder < s.decimalIndex) {
        const int power = s.decimalIndex - 1 - placeholder;
        putIntegers(power, placeholder == 0 ? integerCount : power);
      } else {
        const int place = placeholder - s.decimalIndex;
        if (place < shownDecimals) {
          out += place < static_cast<int>(decimals.size()) ? decimals[place] : '0';
        }
      }
      ++placeholder;
    } else if (c == '.') {
      if (!pointSeen) {
        pointSeen = true;
        if (s.decimalIndex == 0) putIntegers(0, integerCount);
        if (shownDecimals > 0) out += '.';
      }
    } else if (c == ',') {
      // Only switches grouping on.
    } else if (s.scientific && !exponentSeen && IsExponentAt(text, i)) {
      exponentSeen = true;
      out += c;
      if (exponentOut < 0) {
        out += '-';
      } else if (text[i + 1] == '+') {
        out += '+';
      }
      i += 2;
      int zeros = 0;
      while (i < text.size() && text[i] == '0') {
        ++zeros;
        ++i;
      }
      const std::string digits = std::to_string(std::abs(exponentOut));
      const int width = std::min(zeros, kMaxExponentDigits);
      if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
      out += digits;
      continue;
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

// Splits at ";" outside quotes; at most three sections count.
std::vector<std::string_view> SplitSections(std::string_view picture) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i < picture.size() && sections.size() < 2;) {
    if (IsQuote(picture[i])) {
      i = SkipQuoted(picture, i);
    } else if (picture[i] == ';') {
      sections.push_back(picture.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  std::string_view last = picture.substr(start);
  if (sections.size() == 2) {
    // A third ";" ends the zero section; anything after it is ignored.
    for (size_t i = 0; i < last.size();) {
      if (IsQuote(last[i])) {
        i = SkipQuoted(last, i);
      } else if (last[i] == ';') {
        last = last.substr(0, i);
        break;
      } else {
        ++i;
      }
    }
  }
  sections.push_back(last);
  return sections;
}

}  // namespace

std::string FormatFloat(std::string_view picture, double value) {
  if (!std::isfinite(value)) return std::string(kUnshown);
  const std::vector<std::string_view> sections = SplitSections(picture);
  if (sections[0].empty()) return FormatGeneral(value);

  const TSection positive = ScanSection(sections[0]);
  TDecimal rounded = RoundFor(positive, value);
  if (!positive.scientific && rounded.exponent > kMaxFixedIntegerDigits) {
    return FormatGeneral(value);
  }
  auto usable = [&](size_t index) { return sections.size() > index && !sections[index].empty(); };
  if (rounded.IsZero()) {
    if (!usable(2)) return Render(positive, rounded, false);
    const TSection zero = ScanSection(sections[2]);
    return Render(zero, RoundFor(zero, value), false);
  }
  if (value < 0) {
    if (!usable(1)) return Render(positive, rounded, true);
    const TSection negative = ScanSection(sections[1]);
    rounded = RoundFor(negative, value);
    if (!negative.scientific && rounded.exponent > kMaxFixedIntegerDigits) {
      return FormatGeneral(value);
    }
    return Render(negative, rounded, false);
  }
  return Render(positive, rounded, false);
}
