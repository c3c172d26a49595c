// Free-form reading at speed: the word-at-a-time conversion of plain
// decimals against std::from_chars, and whole rows of random free-form
// text (every separator, null values, repeat counts, the Fortran number
// forms, a slash) read through the reader as the text says, from lines in
// memory and from a file, a span at a time and a value at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>
#include <unistd.h>

#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

using namespace pel;

namespace {

template <class T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Rng {
  std::uint64_t s = 0x2545F4914F6CDD1Du;
  unsigned operator()(unsigned n) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return static_cast<unsigned>(s % n);
  }
};

// The end of the plain form [-]digits[.digits][(e|E)[+|-]digits] that
// starts text, or npos when none does.
std::size_t plain_form_end(std::string_view t) {
  std::size_t p = t.size() > 0 && t[0] == '-' ? 1 : 0;
  auto digits = [&] {
    const std::size_t a = p;
    while (p < t.size() && t[p] >= '0' && t[p] <= '9') ++p;
    return p - a;
  };
  std::size_t n = digits();
  if (p < t.size() && t[p] == '.') {
    ++p;
    n += digits();
  }
  if (n == 0) return std::string_view::npos;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    ++p;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
    if (digits() == 0) return std::string_view::npos;
  }
  return p;
}

// The word conversion of `token` followed by `rest` (in a text with zero
// bytes after it, as the reader keeps its lines, and without them) against
// from_chars: wherever it takes a number it ends where the plain form ends
// and has the correctly rounded bits.  True when taken.
template <class T>
bool word_read_is_exact(const std::string& token, const std::string& rest) {
  const std::string text = token + rest;
  std::string padded = text + std::string(16, '\0');
  const char* const b = padded.data();
  const char* const e = b + text.size();
  T with_pad = T(-77), without = T(-77);
  const char* q1 = format_detail::plain_decimal_prefix<T, true>(b, e, with_pad);
  const char* q2 = format_detail::plain_decimal_prefix<T, false>(text.data(), text.data() + text.size(), without);
  const std::string what = "\"" + token + "\" then \"" + rest + "\"";
  EXPECT_EQ(q1 == nullptr, q2 == nullptr) << what;
  if (q1 == nullptr || q2 == nullptr) {
    EXPECT_TRUE(same_bits(with_pad, T(-77)) && same_bits(without, T(-77))) << what << ": declined but changed";
    return false;
  }
  const std::size_t end = plain_form_end(text);
  EXPECT_EQ(static_cast<std::size_t>(q1 - b), end) << what;
  EXPECT_EQ(static_cast<std::size_t>(q2 - text.data()), end) << what;
  T want{};
  const auto r = std::from_chars(text.data(), text.data() + end, want, std::chars_format::general);
  EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + end) << what;
  EXPECT_TRUE(same_bits(with_pad, want)) << what << ": read " << with_pad << ", from_chars " << want;
  EXPECT_TRUE(same_bits(without, want)) << what << ": read " << without << ", from_chars " << want;
  return true;
}

const char* const kRests[] = {"", " ", " 105.0650 2.5", ",7", "/", "\t1", "e", "x1234567890", "5", ".5", "0000000000"};

TEST(PlainWords, EdgeCasesAreExactOrLeftToTheGeneralWay) {
  struct Case {
    const char* token;
    bool as_float, as_double;  // taken, when no digit follows
  } cases[] = {
      {"105.0650", true, true},    {"-105.0650", true, true},   {"0.0004", true, true},     {"17.9520", true, true},
      {"1234.5678", true, true},   {"12345678", true, true},    {".12345678", true, true},  {"1234567.8", true, true},
      {"16777216", true, true},    {"1677721.6", true, true},   {"16777217", false, true},  {"1677721.7", false, true},
      {"99999999", false, true},   {"9999.9999", false, true},  {"123456789", false, true}, {"12345.6789", false, true},
      {"0.00000001", true, true},  {"00000000.5", true, true},  {"0000000.05", true, true}, {".0", true, true},
      {"0.", true, true},          {"7.", true, true},          {"-.5", true, true},        {"1234567.", true, true},
      {"12345678.", true, true},   {"1.0e-5", true, true},      {"4.0E+04", true, true},    {"1e10", true, true},
      {"1e11", false, true},       {"0.1e-9", true, true},      {"0.1e-10", false, true},   {"1e-45", false, false},
      {"1.4e-45", false, false},   {"3.4028235e38", false, false}, {"3.5e38", false, false}, {"1e23", false, false},
      {"0e0", true, true},         {"-0.0", true, true},        {".", false, false},        {"-", false, false},
      {"-.", false, false},        {"+1.5", false, false},      {"1.5D2", true, true},      {"e5", false, false},
  };
  for (const auto& c : cases) {
    for (const char* rest : kRests) {
      // A digit, a point or an exponent letter after the token makes another number.
      const bool ends = std::string_view(" ,/\t x").find(rest[0]) != std::string_view::npos;
      const bool f = word_read_is_exact<float>(c.token, rest);
      const bool d = word_read_is_exact<double>(c.token, rest);
      if (ends) {
        EXPECT_EQ(f, c.as_float) << "float \"" << c.token << "\" then \"" << rest << "\"";
        EXPECT_EQ(d, c.as_double) << "double \"" << c.token << "\" then \"" << rest << "\"";
      }
    }
  }
}

// Random plain numbers of every length of digits, point place and power,
// followed by every kind of text: the bits are from_chars's wherever a
// number is taken, and the short forms are taken.
TEST(PlainWords, RandomTextsAgreeWithFromChars) {
  Rng next;
  int taken_float = 0, taken_double = 0, all = 0, short_forms = 0, short_taken = 0;
  for (int n = 0; n < 300000; ++n) {
    std::string t;
    if (next(2)) t += '-';
    const unsigned whole = next(4) == 0 ? next(12) : next(5), frac = next(4) == 0 ? next(12) : next(7);
    for (unsigned k = 0; k < whole; ++k) t += char('0' + next(10));
    const bool point = frac > 0 || next(3) == 0;
    if (point) t += '.';
    for (unsigned k = 0; k < frac; ++k) t += char('0' + next(10));
    if (whole + frac == 0) t += next(2) ? "0" : "9";
    const bool power = next(4) == 0;
    if (power) t += (next(2) ? "e" : "E") + std::string(next(2) ? "-" : next(2) ? "+" : "") + std::to_string(next(25));
    const char* rest = kRests[next(std::size(kRests))];
    ++all;
    const bool f = word_read_is_exact<float>(t, rest);
    taken_float += f;
    taken_double += word_read_is_exact<double>(t, rest);
    // At most seven digits, no power, a separator after: always taken.
    if (whole + frac <= 7 && whole + frac > 0 && !power && (rest[0] == ' ' || rest[0] == ',' || rest[0] == '\0')) {
      ++short_forms;
      short_taken += f;
    }
    if (HasFailure()) {
      ADD_FAILURE() << "stopped at text " << n << ": \"" << t << rest << "\"";
      return;
    }
  }
  EXPECT_GT(taken_float, all / 3);
  EXPECT_GT(taken_double, all / 3);
  EXPECT_EQ(short_taken, short_forms);
}

// The word reader takes the plain forms the quick way too: every word has
// the bits of the field conversion, single and double precision, and the
// integers their values.
TEST(PlainWords, WordReaderGivesTheFieldConversionsBits) {
  Rng next;
  static const char* const kForms[] = {"1.5D2", "+2.5", "1.5+3", "-0.0", "16777217", "0.1000000000001", "1e-40", "7."};
  for (int n = 0; n < 2000; ++n) {
    std::vector<std::string> words;
    std::string line;
    for (int k = 0; k < 12; ++k) {
      std::string t;
      if (next(5) == 0) {
        t = kForms[next(std::size(kForms))];
      } else {
        if (next(3) == 0) t += '-';
        const unsigned whole = next(5), frac = whole == 0 ? 1 + next(6) : next(7);
        for (unsigned d = 0; d < whole; ++d) t += char('0' + next(10));
        t += '.';
        for (unsigned d = 0; d < frac; ++d) t += char('0' + next(10));
        if (next(6) == 0) t += "E-0" + std::to_string(next(5));
      }
      words.push_back(t);
      line += t + (next(4) == 0 ? ", " : " ");
    }
    const std::string ints = "12 -7 +3 0000000001 2147483647";
    std::string all = line + ints + " ";  // lines come with a blank at the end
    WordReader w(all, InputPlace{"words.dat", 1}, 0, 0);
    for (std::size_t k = 0; k < words.size(); ++k) {
      float f = 0, want_f = 0;
      double d = 0, want_d = 0;
      ASSERT_TRUE(parse_real_field(words[k], want_f) && parse_real_field(words[k], want_d)) << words[k];
      if (k % 2 == 0) {
        f = w.next_real();
        EXPECT_TRUE(same_bits(f, want_f)) << words[k] << ": read " << f << ", want " << want_f;
      } else {
        d = w.next_real8();
        EXPECT_TRUE(same_bits(d, want_d)) << words[k] << ": read " << d << ", want " << want_d;
      }
    }
    for (const int want : {12, -7, 3, 1, 2147483647}) EXPECT_EQ(w.next_int(), want);
    if (testing::Test::HasFailure()) return;
  }
}

// ---- whole rows of free-form text ------------------------------------------------

// A row of random free-form text and what each item must read as.
template <class T>
struct Row {
  std::string text;
  std::vector<T> want;               // the left value where an item is left unchanged
  std::vector<std::size_t> firsts;   // items that start a new line
};

constexpr float kLeftReal = -77.0f;
constexpr std::int32_t kLeftInt = -77;

template <class T>
T left_value() {
  if constexpr (std::is_same_v<T, float>)
    return kLeftReal;
  else
    return kLeftInt;
}

// A number token and its value as the general conversion reads it.
template <class T>
std::string random_token(Rng& next, T& value) {
  static const char* const kReals[] = {"1.0D3", "1.5d-3", "+2.5", "1.5+3", "2.5-1", "1.E2", "-0.0", "3.4028234e38",
                                       "1e-40", "16777217", "123456789.5", "0.1000000000001", "7"};
  static const char* const kInts[] = {"+3", "-2147483648", "2147483647", "0000000001", "00000000001", "-0"};
  std::string t;
  if constexpr (std::is_same_v<T, float>) {
    if (next(8) == 0) {
      t = kReals[next(std::size(kReals))];
    } else {
      if (next(3) == 0) t += '-';
      const unsigned whole = next(5), frac = next(6);
      for (unsigned k = 0; k < whole; ++k) t += char('0' + next(10));
      t += '.';
      for (unsigned k = 0; k < frac; ++k) t += char('0' + next(10));
      if (whole + frac == 0) t += '5';
      if (next(10) == 0) t += "E-0" + std::to_string(next(5));
    }
    EXPECT_TRUE(parse_real_field(t, value)) << t;
  } else {
    if (next(8) == 0) {
      t = kInts[next(std::size(kInts))];
    } else {
      t = std::to_string(static_cast<int>(next(2000)) - 1000);
    }
    EXPECT_TRUE(parse_int_field(t, value)) << t;
  }
  return t;
}

template <class T>
Row<T> random_row(Rng& next, std::size_t items) {
  static const char* const kBlanks[] = {" ", "  ", "\t", " \t ", "\r"};
  static const char* const kBreaks[] = {"\n", "\n\n", " \n  ", "\r\n"};
  Row<T> r;
  int line = 0, item_line = -1;
  bool after_value = false;
  auto newline = [&] {
    const std::string b = kBreaks[next(std::size(kBreaks))];
    r.text += b;
    line += static_cast<int>(std::count(b.begin(), b.end(), '\n'));
  };
  auto blanks = [&] { r.text += kBlanks[next(std::size(kBlanks))]; };
  // An item starts here: the line it stands on says whether it starts one.
  auto start_item = [&] {
    if (line != item_line) r.firsts.push_back(r.want.size());
    item_line = line;
  };
  while (r.want.size() < items) {
    const unsigned kind = next(20);
    if (kind == 0) {  // a null value: the separator of the value before, then a comma
      if (after_value) {
        r.text += next(2) ? "," : " ,";
        if (next(3) == 0) newline();
      }
      if (next(2)) blanks();
      start_item();
      r.text += ',';
      r.want.push_back(left_value<T>());
      after_value = false;
      continue;
    }
    // The separator before a value.
    if (after_value) {
      switch (next(6)) {
        case 0: r.text += ','; break;
        case 1: r.text += " , "; break;
        case 2: newline(); break;
        case 3: r.text += ",\n"; ++line; break;
        default: blanks();
      }
    } else if (next(4) == 0) {
      blanks();
    }
    start_item();
    if (kind == 1 || kind == 2) {  // r*v or r*, all within the row
      const unsigned reps = 1 + next(static_cast<unsigned>(std::min<std::size_t>(4, items - r.want.size())));
      T v = left_value<T>();
      r.text += std::to_string(reps) + "*";
      if (kind == 1) r.text += random_token(next, v);
      r.want.insert(r.want.end(), reps, v);
    } else {
      T v{};
      r.text += random_token(next, v);
      r.want.push_back(v);
    }
    after_value = true;
  }
  return r;
}

struct Marks final : FreeReader::NewLines {
  std::vector<std::size_t> firsts;
  void first_value(std::size_t k) override { firsts.push_back(k); }
};

template <class T>
void expect_row(const Row<T>& row, const std::vector<T>& got, const std::string& how) {
  ASSERT_EQ(got.size(), row.want.size());
  for (std::size_t k = 0; k < got.size(); ++k)
    if (!same_bits(got[k], row.want[k])) {
      ADD_FAILURE() << how << ": item " << k + 1 << " read " << got[k] << ", want " << row.want[k] << " in\n"
                    << row.text;
      return;
    }
}

template <class T>
void rows_read_as_written() {
  Rng next;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("pelagor-freeread-" + std::string(std::is_integral_v<T> ? "int" : "real") +
                                                "-" + std::to_string(::getpid()) + ".txt");
  for (int n = 0; n < 400; ++n) {
    const std::size_t items = 1 + next(n < 200 ? 12 : 300);
    Row<T> row = random_row<T>(next, items);
    // A slash ends some rows early: the items after it are left.
    const bool slash = next(5) == 0;
    if (slash) {
      row.text += " / 1 2 3";
      row.want.push_back(left_value<T>());
      row.want.push_back(left_value<T>());
    }
    row.text += "\nnext line\n";
    SCOPED_TRACE("row " + std::to_string(n));
    {
      StringLines src(row.text, "free.dat");
      FreeReader r(src);
      std::vector<T> got(row.want.size(), left_value<T>());
      Marks marks;
      r.read(std::span<T>(got), marks);
      r.finish();
      expect_row(row, got, "span read");
      EXPECT_EQ(marks.firsts, row.firsts) << row.text;
      std::string after;
      ASSERT_TRUE(src.next_line(after));
      EXPECT_EQ(after, "next line");
    }
    {
      StringLines src(row.text, "free.dat");
      FreeReader r(src);
      std::vector<T> got(row.want.size(), left_value<T>());
      for (T& x : got) r.read(x);
      r.finish();
      expect_row(row, got, "one value at a time");
    }
    {
      std::FILE* f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(row.text.data(), 1, row.text.size(), f), row.text.size());
      std::fclose(f);
      ASSERT_NE(units().open(57, file.string(), FileStatus::Old, FileForm::Formatted, FileAction::Read).unit, nullptr);
      Unit& u = *units().get(57);
      UnitLines src(u);
      std::vector<T> got(row.want.size(), left_value<T>());
      {
        FreeReader r(src);
        r.read(std::span<T>(got));
        r.finish();
      }
      std::string after;
      EXPECT_TRUE(u.read_line(after));
      EXPECT_EQ(after, "next line");
      units().close(57);
      expect_row(row, got, "span read from a file");
    }
    if (testing::Test::HasFailure()) return;
  }
  std::filesystem::remove(file);
}

TEST(FreeRows, RealRowsReadAsWritten) { rows_read_as_written<float>(); }
TEST(FreeRows, IntegerRowsReadAsWritten) { rows_read_as_written<std::int32_t>(); }

// A bad value or the end of the file inside a long run of plain values
// stops with the line and the value, wherever in the run it stands.
TEST(FreeRows, AFaultInARunNamesItsLineAndValue) {
  struct Case {
    std::string text;
    std::size_t items;
    std::string message;
  } cases[] = {
      {"1.5 2.5 3.5 1.5x 4.5", 5, "free.dat:1: cannot read a value as a real number (free format), got \"1.5x\""},
      {"1.5 2.5\n3.5 4.5 5.5 6.5 7.5 8.5 9.5 1.5.5", 10, "free.dat:2: cannot read a value as a real number (free format), got \"1.5.5\""},
      {"105.0650 105.0650 105.0650 105.0650 1e39", 5, "free.dat:1: cannot read a value as a real number (free format), got \"1e39\""},
      {"105.0650 105.0650 105.0650 105.0650 1.5.5", 5, "free.dat:1: cannot read a value as a real number (free format), got \"1.5.5\""},
      {"105.0650 105.0650 105.0650 105.0650 0*5", 5, "free.dat:1: cannot read a repeat count (free format), got \"0*5\""},
      {"105.0650 105.0650 105.0650 105.0650 nan", 5, "free.dat:1: cannot read a value as a real number (free format), got \"nan\""},
      {"1.5 2.5 3.5\n4.5 5.5\n", 6, "free.dat:2: another line of values expected (free format), got end of file"},
      {"1.5 2.5 3.5\n\n\n", 4, "free.dat:3: another line of values expected (free format), got end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStdout();
    StringLines src(c.text, "free.dat");
    FreeReader r(src);
    std::vector<float> v(c.items);
    EXPECT_THROW(r.read(std::span<float>(v)), RunStop);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

}  // namespace
