// Word parser, comment lines, messages and the stop path.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/inproc.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

std::string padded(const std::string& s, std::size_t n = kLineLength) {
  std::string line(s, 0, std::min(s.size(), n));
  line.append(n - line.size(), ' ');
  return line;
}

struct Word {
  std::string text;
  int start, stop, col;
};

// Successive words of a line under one code.
std::vector<Word> words(std::string line, int code, int count) {
  std::vector<Word> out;
  int col = 1, start = 0, stop = 0, n = 0;
  float r = 0;
  for (int w = 0; w < count; ++w) {
    UGETWORD(line, col, start, stop, code, n, r, -1, 0);
    out.push_back({std::string(word_text(line, start, stop)), start, stop, col});
  }
  return out;
}

// Every suite of routines that write to a listing file or stop the run runs
// in the in-process fixture.
using Ugetword = test::InProcessTest;
using Uskipcomments = test::InProcessTest;
using Umessage = test::InProcessTest;

TEST_F(Ugetword, LocatesWordsQuotesAndEndOfLine) {
  const auto w = words(padded("  12,,  -3.5e2\t'a b'x"), kWordLocate, 6);
  EXPECT_EQ(w[0].text, "12");
  EXPECT_EQ(w[0].start, 3);
  EXPECT_EQ(w[1].text, "-3.5e2");
  EXPECT_EQ(w[2].text, "a b");
  EXPECT_EQ(w[2].start, 17);  // the a, after the opening apostrophe
  EXPECT_EQ(w[3].text, "x");
  // End of line: the blank at position L, repeatedly.
  EXPECT_EQ(w[4].start, 200);
  EXPECT_EQ(w[4].stop, 200);
  EXPECT_EQ(w[4].text, "");
  EXPECT_EQ(w[5].start, 200);
}

TEST_F(Ugetword, ConvertsReals) {
  struct Case {
    const char* word;
    float value;
  } cases[] = {{"7", 7.0f}, {"1.5D2", 150.0f}, {"2.", 2.0f}, {".5", 0.5f}, {"1.5-3", 1.5e-3f},
               {"-2E+1", -20.0f}, {"1.0q1", 10.0f}, {"'1 2'", 12.0f}};
  for (const auto& c : cases) {
    std::string line = padded(c.word);
    int col = 1, start, stop, n = -99;
    float r = -1;
    UGETWORD(line, col, start, stop, kWordReal, n, r, -1, 0);
    EXPECT_FLOAT_EQ(r, c.value) << c.word;
    EXPECT_EQ(n, -99) << "integer result untouched for " << c.word;
    EXPECT_EQ(line[199], ' ') << c.word;
  }
  // "1,5" is two words.
  const auto w = words(padded("1,5"), kWordLocate, 2);
  EXPECT_EQ(w[0].text, "1");
  EXPECT_EQ(w[1].text, "5");
}

TEST_F(Ugetword, ConversionFailureWithNegativeListingUnitMarksTheLine) {
  struct Case {
    const char* word;
    int code;
  } cases[] = {{"3.0", kWordInt}, {"abc", kWordReal}, {"1.0.0", kWordReal}, {"99999999999", kWordInt},
               {"NaN", kWordReal}, {"inf", kWordReal}, {"-Infinity", kWordReal}, {"1.5E", kWordReal},
               {"1e39", kWordReal}, {"12a", kWordInt}, {"1D2", kWordInt}};
  for (const auto& c : cases) {
    std::string line = padded(c.word);
    int col = 1, start, stop, n = 5;
    float r = 5;
    UGETWORD(line, col, start, stop, c.code, n, r, -1, 0);
    EXPECT_EQ(n, 0) << c.word;
    EXPECT_EQ(r, 0.0f) << c.word;
    EXPECT_EQ(line[199], 'E') << c.word;
  }
}

TEST_F(Ugetword, ConvertsIntegers) {
  struct Case {
    const char* line;
    int value;
  } cases[] = {{"12", 12}, {"-7", -7}, {"+3", 3}, {"'1 2'", 12}, {"  ", 0}, {"'-2147483648'", -2147483647 - 1}};
  for (const auto& c : cases) {
    std::string line = padded(c.line);
    int col = 1, start, stop, n = -99;
    float r = -1;
    UGETWORD(line, col, start, stop, kWordInt, n, r, -1, 0);
    EXPECT_EQ(n, c.value) << c.line;
    EXPECT_EQ(r, -1.0f) << "real result untouched for " << c.line;
    EXPECT_EQ(line[199], ' ') << c.line;
  }
}

TEST_F(Ugetword, QuotesAtTheEdges) {
  // An unclosed quote runs to position L-1; the column goes past L.
  auto w = words(padded("  'open text"), kWordLocate, 2);
  EXPECT_EQ(w[0].text, std::string("open text") + std::string(187, ' '));
  EXPECT_EQ(w[0].start, 4);
  EXPECT_EQ(w[0].stop, 199);
  EXPECT_EQ(w[0].col, 201);
  EXPECT_EQ(w[1].start, 200);
  EXPECT_EQ(w[1].col, 201);
  // An opening quote at L-1 is an empty word.
  w = words(std::string(198, ' ') + "'x", kWordLocate, 1);
  EXPECT_EQ(w[0].start, 200);
  EXPECT_EQ(w[0].stop, 200);
  EXPECT_EQ(w[0].col, 201);
  // An apostrophe inside an unquoted word and the double quote are ordinary.
  w = words(padded("it's \"a b\""), kWordLocate, 3);
  EXPECT_EQ(w[0].text, "it's");
  EXPECT_EQ(w[1].text, "\"a");
  EXPECT_EQ(w[2].text, "b\"");
  // Only separators left: the column moves to L.
  w = words(padded("x ,\t, "), kWordLocate, 2);
  EXPECT_EQ(w[1].start, 200);
  EXPECT_EQ(w[1].col, 200);
}

TEST_F(Ugetword, TypedInputErrorGoesToTheScreen) {
  std::string line = padded("abc");
  int col = 1, start, stop, n;
  float r;
  testing::internal::CaptureStdout();
  expect_stop([&] { UGETWORD(line, col, start, stop, kWordReal, n, r, 0, 0); });
  const auto lines = test::lines_of(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], " KEYBOARD INPUT : ERROR CONVERTING \"abc\" TO A REAL NUMBER IN LINE:");
  EXPECT_EQ(lines[2], " " + line);
}

TEST_F(Ugetword, ThirtyCharacterLimitOnNumbers) {
  std::string ok = "1." + std::string(28, '0');   // 30 characters
  std::string bad = "1." + std::string(29, '0');  // 31 characters
  std::string line = padded(ok);
  int col = 1, start, stop, n = 0;
  float r = 0;
  UGETWORD(line, col, start, stop, kWordReal, n, r, -1, 0);
  EXPECT_FLOAT_EQ(r, 1.0f);
  EXPECT_EQ(line[199], ' ');
  line = padded(bad);
  col = 1;
  UGETWORD(line, col, start, stop, kWordReal, n, r, -1, 0);
  EXPECT_EQ(line[199], 'E');
}

TEST_F(Ugetword, EdgesOfTheLine) {
  // The last position is always overwritten with a blank.
  std::string line(197, ' ');
  line += "abc";
  auto w = words(line, kWordLocate, 1);
  EXPECT_EQ(w[0].text, "ab");
  // Empty quoted word behaves like the end of the line but moves on.
  w = words(padded("'' next"), kWordLocate, 2);
  EXPECT_EQ(w[0].start, 200);
  EXPECT_EQ(w[0].col, 3);
  EXPECT_EQ(w[1].text, "next");
  // A column outside 1..L-1 gives the end-of-line word and stays put.
  for (int c0 : {0, 200, 500}) {
    line = padded("word");
    int col = c0, start, stop, n;
    float r;
    UGETWORD(line, col, start, stop, kWordLocate, n, r, -1, 0);
    EXPECT_EQ(start, 200);
    EXPECT_EQ(stop, 200);
    EXPECT_EQ(col, c0);
  }
  // Integer and real of the end-of-line word are 0.
  line = padded("");
  int col = 1, start, stop, n = 7;
  float r = 7;
  UGETWORD(line, col, start, stop, kWordInt, n, r, -1, 0);
  EXPECT_EQ(n, 0);
  UGETWORD(line, col, start, stop, kWordReal, n, r, -1, 0);
  EXPECT_EQ(r, 0.0f);
}

TEST_F(Ugetword, UpperCasesOnlyTheWord) {
  std::string line = padded("Constant 1.0 internal");
  int col = 1, start, stop, n;
  float r;
  UGETWORD(line, col, start, stop, kWordUpper, n, r, -1, 0);
  EXPECT_EQ(line.substr(0, 21), "CONSTANT 1.0 internal");
  line = padded("'quoted text' x");
  col = 1;
  UGETWORD(line, col, start, stop, kWordUpper, n, r, -1, 0);
  EXPECT_EQ(line.substr(0, 15), "'QUOTED TEXT' x");
}

// The routines write to the unit they are given, which is not the listing
// unit of the registry (none is set): a message sent there would reach the
// screen instead of the file.
TEST_F(Ugetword, ConversionErrorIsReportedAndStops) {
  open_output(7, "list.txt");
  std::string line = padded("  3.0");
  int col = 1, start, stop, n;
  float r;
  expect_stop([&] { UGETWORD(line, col, start, stop, kWordInt, n, r, 7, 12); });
  const auto lines = test::lines_of(dir.read("list.txt"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], " FILE UNIT   12 : ERROR CONVERTING \"3.0\" TO AN INTEGER IN LINE:");
  EXPECT_EQ(lines[2], " " + line);
}

// A conversion failure on a line of an open text unit names the file and
// the line after the parser's text.
TEST_F(Ugetword, ConversionErrorOnAnOpenUnitNamesItsFileAndLine) {
  open_output(7, "list.txt");
  open_input(12, "in.txt", "first\n  3.0\n");
  std::string line;
  ASSERT_TRUE(read_line_fixed(*units().get(12), line));
  ASSERT_TRUE(read_line_fixed(*units().get(12), line));
  int col = 1, start, stop, n;
  float r;
  expect_stop([&] { UGETWORD(line, col, start, stop, kWordInt, n, r, 7, 12); });
  const auto lines = test::lines_of(dir.read("list.txt"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], " FILE UNIT   12 : ERROR CONVERTING \"3.0\" TO AN INTEGER IN LINE:");
  EXPECT_EQ(lines[3], "  at " + dir.file("in.txt") + ":2");
}

using WordReaderTest = test::InProcessTest;

TEST_F(WordReaderTest, ReadsEachKindOfWordAndKnowsItsPlace) {
  open_input(12, "in.txt", "# comment\nname  42 -2.5e1 1.25D3 word 7x\n");
  open_output(7, "list.txt");
  std::string line;
  USKIPCOMMENTS(12, 0, line);
  WordReader w(line, 12, 7);
  EXPECT_EQ(w.place().file, dir.file("in.txt"));
  EXPECT_EQ(w.place().line, 2);
  EXPECT_EQ(w.next_upper(), "NAME");
  EXPECT_EQ(line.substr(0, 4), "NAME");  // upper-cased in the line
  EXPECT_EQ(w.next_int(), 42);
  EXPECT_FLOAT_EQ(w.next_real(), -25.0f);
  EXPECT_DOUBLE_EQ(w.next_real8(), 1250.0);
  EXPECT_EQ(w.next(), "word");
  std::string_view word;
  EXPECT_EQ(w.next_int_silent(&word), 0);  // not an integer: 0, no message
  EXPECT_FALSE(w.last_ok());
  EXPECT_EQ(word, "7x");
  EXPECT_EQ(w.next(), "");  // the end of the line
  EXPECT_EQ(w.next_int_silent(), 0);
  EXPECT_TRUE(w.last_ok());  // the blank at the end converts to 0
}

// Looking for a word leaves the reader where it was; a quoted empty word
// and the blank end of the line are no word.
TEST_F(WordReaderTest, HasWordLooksAheadWithoutMoving) {
  std::string line = padded("  12, '' x");
  WordReader w(line, InputPlace{"m.txt", 1}, 0, 0);
  EXPECT_TRUE(w.has_word());
  EXPECT_EQ(w.column(), 1);
  EXPECT_EQ(w.next_int(), 12);
  EXPECT_FALSE(w.has_word());  // ''
  EXPECT_EQ(w.next(), "");
  EXPECT_TRUE(w.has_word());
  EXPECT_EQ(w.next(), "x");
  EXPECT_FALSE(w.has_word());
}

// A keyword is taken only where it stands; a word that is not it is left
// for the next read (upper-cased in the line, as every upper-case read).
TEST_F(WordReaderTest, TakeKeywordOnlyWhereItStands) {
  std::string line = padded("continue other 5");
  WordReader w(line, InputPlace{"m.txt", 1}, 0, 0);
  EXPECT_TRUE(w.take_keyword("CONTINUE"));
  EXPECT_FALSE(w.take_keyword("CONTINUE"));
  EXPECT_FALSE(w.take_keyword("OTHERS"));
  EXPECT_EQ(w.next(), "OTHER");
  EXPECT_EQ(w.next_int(), 5);
  EXPECT_FALSE(w.take_keyword("CONTINUE"));  // the end of the line
}

TEST(LoneWord, ConvertsWithoutAMessage) {
  struct Case {
    const char* word;
    bool is_int;
    int n;
    bool is_real;
    double r;
  } cases[] = {
      {"42", true, 42, true, 42.0},     {"-2.5D1", false, 0, true, -25.0}, {"7x", false, 0, false, 0.0},
      {"", false, 0, false, 0.0},       {"1e400", false, 0, false, 0.0},   {"3 4", true, 3, true, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    int n = -1;
    double r = -1.0;
    EXPECT_EQ(word_int(c.word, n), c.is_int);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(word_real(c.word, r), c.is_real);
    EXPECT_DOUBLE_EQ(r, c.r);
  }
}

TEST_F(WordReaderTest, ConversionFailuresKeepTheParsersTextAndNameThePlace) {
  struct Case {
    const char* name;
    std::function<void(WordReader&)> read;
    const char* kind;
  } cases[] = {
      {"integer", [](WordReader& w) { w.next_int(); }, "AN INTEGER"},
      {"real", [](WordReader& w) { w.next_real(); }, "A REAL NUMBER"},
      {"double", [](WordReader& w) { w.next_real8(); }, "A REAL NUMBER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_output(7, "list.txt");
    units().close(12);
    open_input(12, "in.txt", "1\n2\nabc\n");
    std::string line;
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(read_line_fixed(*units().get(12), line));
    WordReader w(line, 12, 7);
    expect_stop([&] { c.read(w); });
    const auto lines = test::lines_of(dir.read("list.txt"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], std::string(" FILE UNIT   12 : ERROR CONVERTING \"abc\" TO ") + c.kind + " IN LINE:");
    EXPECT_EQ(lines[2], " " + padded("abc"));
    EXPECT_EQ(lines[3], "  at " + dir.file("in.txt") + ":3");
    units().close(7);
  }
}

TEST_F(WordReaderTest, AGivenPlaceIsNamed) {
  open_output(7, "list.txt");
  std::string line = padded("x");
  WordReader w(line, InputPlace{"model.xyz", 9}, 12, 7);
  expect_stop([&] { w.next_int(); });
  EXPECT_EQ(test::lines_of(dir.read("list.txt")).back(), "  at model.xyz:9");
}

using FixedLine = test::InProcessTest;

// A line read to a fixed length keeps all its columns, then the word
// parser's end blank; what is cut off past the length, when more than
// blanks, is named in one warning with the file, the line and the column.
TEST_F(FixedLine, EveryColumnIsKeptAndTextCutOffIsNamed) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t length;
    std::string last_word;  // the line's last word as the word reader takes it
    std::string warning;    // after "in.txt:1: " ("" none)
  } cases[] = {
      {"short line", "1 2", kLineLength, "2", ""},
      {"word ending in column 200", std::string(196, ' ') + "1000", kLineLength, "1000", ""},
      {"blanks and a tab past column 200", std::string(197, ' ') + "-15" + "   \t ", kLineLength, "-15", ""},
      {"word running past column 200", std::string(198, ' ') + "-15", kLineLength, "-1",
       "a line is read to column 200: the text from column 201 on is not read, got \"5\""},
      {"word past column 200", std::string(202, ' ') + "7", kLineLength, "",
       "a line is read to column 200: the text from column 203 on is not read, got \"7\""},
      {"comment line past column 200", "#" + std::string(240, 'c'), kLineLength, "#" + std::string(199, 'c'), ""},
      {"word ending in column 80", std::string(78, ' ') + "42", 80, "42", ""},
      {"word past column 80", std::string(79, ' ') + "42", 80, "4",
       "a line is read to column 80: the text from column 81 on is not read, got \"2\""},
      {"whole line", std::string(250, ' ') + "99", kWholeLine, "99", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_listing(7);
    units().close(12);
    open_input(12, "in.txt", c.text + "\n");
    std::string line;
    ASSERT_TRUE(read_line_fixed(*units().get(12), line, c.length));
    if (c.length != kWholeLine) {
      EXPECT_EQ(line.size(), c.length + 1);
    }
    EXPECT_EQ(line.back(), ' ');
    WordReader w(line, 12, 7);
    std::string last;
    for (std::string_view word = w.next(); !word.empty(); word = w.next()) last = std::string(word);
    EXPECT_EQ(last, c.last_word);
    const std::string list = listing();
    if (c.warning.empty()) {
      EXPECT_EQ(list.find("WARNING"), std::string::npos) << list;
    } else {
      EXPECT_NE(list.find(" WARNING: " + dir.file("in.txt") + ":1: " + c.warning), std::string::npos) << list;
    }
  }
}

// Cut lines of one reading of a file: each named once, the first with the
// note that the further ones stand in the listing only; a reader that goes
// back and reads the line again does not name it twice.
TEST_F(FixedLine, EachCutLineOfAFileIsNamedOnce) {
  open_listing(7);
  const std::string cut = std::string(198, ' ') + "1 past the columns";
  open_input(12, "in.txt", cut + "\n" + cut + "\n1 2\n");
  Unit& u = *units().get(12);
  std::string line;
  ASSERT_TRUE(read_line_fixed(u, line));
  u.backspace();
  ASSERT_TRUE(read_line_fixed(u, line));
  ASSERT_TRUE(read_line_fixed(u, line));
  u.backspace();
  ASSERT_TRUE(read_line_fixed(u, line));
  ASSERT_TRUE(read_line_fixed(u, line));
  const std::string list = listing();
  auto count = [&list](const std::string& what) {
    int n = 0;
    for (std::size_t at = list.find(what); at != std::string::npos; at = list.find(what, at + 1)) ++n;
    return n;
  };
  const std::string text = ": a line is read to column 200: the text from column 201 on is not read, got \"past the columns\"";
  EXPECT_EQ(count(dir.file("in.txt") + ":1" + text + " (further lines of this file cut so are named in the listing "
                                                   "file only)"),
            1)
      << list;
  EXPECT_EQ(count(dir.file("in.txt") + ":2" + text + "\n"), 1) << list;
  EXPECT_EQ(count("WARNING"), 2) << list;
}

using InputUnit = test::InProcessTest;

TEST_F(InputUnit, AnOpenUnitIsReturnedAMissingOneStopsWithOneMessage) {
  open_listing(7);
  open_input(12, "in.txt", "x\n");
  EXPECT_EQ(&input_unit(12, {}, "anything"), units().get(12));
  const struct {
    int unit;
    InputPlace from;
    const char* message;
  } cases[] = {
      {44, {"model.bcf", 4}, " model.bcf:4: unit 44 (EXTERNAL array) is not open"},
      {0, {"model.bcf", 4}, " model.bcf:4: unit 0 (EXTERNAL array) is not open"},
      {-3, {}, " unit -3 (EXTERNAL array) is not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    open_listing(7);
    const std::string list = expect_stop([&] { input_unit(c.unit, c.from, "EXTERNAL array"); });
    EXPECT_EQ(test::lines_of(list).back(), c.message);
    EXPECT_EQ(last_stop().status, kExitInputError);
  }
}

// A package's own lines stand as written, then the place on a line of its
// own; a last line without its end gets one before the place.
TEST_F(InputUnit, TextThenPlaceStops) {
  for (const char* text : {" FIRST\n SECOND\n", " FIRST\n SECOND"}) {
    SCOPED_TRACE(text);
    open_listing(7);
    const std::string list = expect_stop([&] { stop_with_text_at(units().listing(), text, InputPlace{"m.dis", 4}); });
    const auto lines = test::lines_of(list);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], " FIRST");
    EXPECT_EQ(lines[lines.size() - 2], " SECOND");
    EXPECT_EQ(lines.back(), "  at m.dis:4");
    EXPECT_EQ(last_stop().status, kExitInputError);
  }
}

TEST_F(Uskipcomments, EchoesCommentsAndReturnsTheFirstDataLine) {
  open_input(3, "in.txt", "# first comment   \n#second\n  # not a comment\nrest\n");
  open_output(7, "list.txt");
  std::string line;
  USKIPCOMMENTS(3, 7, line);
  EXPECT_EQ(line, padded("  # not a comment", kLineLength + 1));  // 200 columns and the end blank
  units().close(7);
  EXPECT_EQ(dir.read("list.txt"), " # first comment\n #second\n");
  // Listing unit 0: skipped silently; end of file while skipping stops.
  open_input(4, "c.txt", "#a\n#b\n");
  expect_stop([&] { USKIPCOMMENTS(4, 0, line); });
  // Listing unit 0 writes nothing, not even to the screen.
  open_input(5, "d.txt", "#a\n#b\ndata\n");
  testing::internal::CaptureStdout();
  USKIPCOMMENTS(5, 0, line);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(line, padded("data", kLineLength + 1));
}

TEST_F(Umessage, WritesBlankLineAndBothTexts) {
  open_output(7, "list.txt");
  UMESSAGE("FAILURE TO MEET ", "CLOSURE  ", 7);
  units().close(7);
  EXPECT_EQ(dir.read("list.txt"), "\n FAILURE TO MEET CLOSURE  \n");
}

TEST(Ustopmsg, StatusAndMessage) {
  testing::internal::CaptureStdout();
  try {
    USTOPMSG("BAD THING", kExitInputError);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status, kExitInputError);
    EXPECT_EQ(s.message, "BAD THING");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " BAD THING\n");
  // A blank message writes nothing at all.
  testing::internal::CaptureStdout();
  try {
    USTOPMSG("  ", kExitNormal);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status, kExitNormal);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Text, StrUpperAndFixedWidth) {
  std::string s = "Abc-xyz 9";
  USTRUPPER(s);
  EXPECT_EQ(s, "ABC-XYZ 9");
  EXPECT_EQ(fixed_width("STORAGE", 10), "STORAGE   ");
  EXPECT_EQ(fixed_width("CONSTANT HEAD AND MORE", 16), "CONSTANT HEAD AN");
  EXPECT_EQ(rtrim("ab  "), "ab");
}

}  // namespace
}  // namespace pel
