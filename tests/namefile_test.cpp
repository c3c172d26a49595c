// Name-file reader: slots, units, open arguments, listing echo, and every
// error of a bad name file (in-process for what was opened, through the built
// program for the messages and exit status).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "basic/global.h"
#include "basic/namefile.h"
#include "support/inproc.h"
#include "support/model.h"
#include "util/fformat.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using test::has_line;
using test::lines_of;
using test::run_pelagor;
using test::TempDir;

// Index of the first line equal to `line`, or -1.
long line_index(const std::vector<std::string>& v, const std::string& line) {
  // The index counts from 0, and callers use it to reach the lines before and after the match, so
  // they must rule out -1 first.
  const auto it = std::find(v.begin(), v.end(), line);
  return it == v.end() ? -1 : static_cast<long>(it - v.begin());
}

// The listing file of every name file here is m.lst.
class NameFileRead : public test::InProcessTest {
 protected:
  // The listing is only named here, since the LIST entry of each name file opens it. The modules
  // are left to read(), because the banner test needs create_shared_modules instead.
  void SetUp() override {
    InProcessTest::SetUp();
    listing_file("m.lst");
  }
  std::string f(const std::string& name) const { return dir.file(name); }
  // Writes the name file, opens it on its unit, makes the modules and runs the reader, which hands
  // back its results through LISTUNIT, PKGUNIT, BASUNIT and highest. A test that calls this more
  // than once must close all units in between, as the same unit numbers are opened again.
  void read(const std::string& text) {
    open_input(kNameFileUnit, "m.nam", text);
    create_modules();
    SGWF2BAS7OPEN(kNameFileUnit, gbl().LISTUNIT, gbl().PKGUNIT, PKGTYPE, kPkgSlots,
                  fixed_width("1.0.9 07/01/2014", 40), gbl().BASUNIT, highest, "-ZRK-VID1 ");
  }
  // Starts at the name file's own unit, 99, and is raised by the reader when an entry uses a
  // larger one. It is not set back between two calls of read().
  int highest = kNameFileUnit;
};

TEST(PkgType, SlotsOfTheRunSequence) {
  // Slot numbers count from 1, so the word of slot n is PKGTYPE[n - 1]. A package's unit is stored
  // in PKGUNIT under the same number, which is why a word may not move to another slot.
  const std::pair<int, const char*> slots[] = {
      {1, "BCF6"}, {2, "WEL"},   {3, "DRN"},   {4, "RIV"},   {5, "EVT"},   {7, "GHB"},   {8, "RCH"},
      {9, "SIP"},  {10, "DE4"},  {12, "OC"},   {13, "PCG"},  {16, "FHB"},  {17, "RES"},  {18, "STR"},
      {19, "IBS"}, {20, "CHD"},  {21, "HFB6"}, {22, "LAK"},  {23, "LPF"},  {24, "DIS"},  {26, "PVAL"},
      {28, "HOB"}, {31, "ZONE"}, {32, "MULT"}, {33, "DROB"}, {34, "RVOB"}, {35, "GBOB"}, {36, "STOB"},
      {37, "HUF2"}, {38, "CHOB"}, {39, "ETS"}, {40, "DRT"},  {42, "GMG"},  {43, "HYD"},  {44, "SFR"},
      {46, "GAGE"}, {47, "LVDA"}, {49, "LMT6"}, {50, "MNW2"}, {51, "MNWI"}, {52, "MNW1"}, {53, "KDEP"},
      {54, "SUB"}, {55, "UZF"},  {57, "SWT"},  {61, "VGX"},  {62, "UPW"},  {63, "ZRK"},  {64, "SWR"},
      {65, "VOV2"}};
  for (const auto& [slot, word] : slots) EXPECT_EQ(pkg_type_word(slot), word) << "slot " << slot;
  // Type words of a name file are put in upper case before they are looked up (r06 is reported as
  // R06), so a lower-case word in the table can match no entry and keeps its slot out of use.
  for (int slot : {6, 14, 15, 56, 58, 59}) {
    const std::string_view w = PKGTYPE[slot - 1];
    ASSERT_EQ(w.size(), 4u);
    EXPECT_NE(w.find_first_not_of(' '), std::string_view::npos) << "reserved slot " << slot << " is not blank";
    EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        << "reserved slot " << slot << " must be lower case";
  }
  // These slots are blank in the table, and pkg_type_word trims the blanks to an empty word.
  for (int slot : {11, 25, 27, 29, 30, 41, 45, 48, 60, 66, 80, 100}) EXPECT_EQ(pkg_type_word(slot), "");
  // Shorter words are filled with blanks to four characters, so a comparison with a table entry
  // has to allow for them.
  for (const std::string_view w : PKGTYPE) EXPECT_EQ(w.size(), 4u);
}

TEST_F(NameFileRead, EveryStatusWordAndCommentLines) {
  // Files opened with status OLD have to exist beforehand. Those opened as UNKNOWN, such as
  // d_unknown and g, are left out on purpose so that the reader has to create them.
  for (const char* name : {"bas", "w1", "w2", "d_old", "b_old", "bcf", "dis", "vgx"}) dir.write(name, "x\n");
  dir.write("with blank.txt", "old content\n");
  // The entries mix upper and lower case, quotes, and commas and tabs between words. The first
  // comment comes before LIST, when there is no listing to echo it to, so only the second one may
  // appear there.
  read("# first comment, before the listing file\n"
       "\n"
       "\t \t\n"
       "list 7 " + f("m.lst") + "\n"
       "# echoed comment\n"
       "BAS6 8 " + f("bas") + "\n"
       "wel 12 " + f("w1") + "\n"
       "WEL 13 " + f("w2") + "\n"
       "DATA 20 " + f("d_unknown") + "\n"
       "DATA 21 " + f("d_old") + " OLD\n"
       "data 22 '" + f("with blank.txt") + "' replace\n"
       "DATA(BINARY) 23 " + f("b_unknown") + "\n"
       "DATA(BINARY) 24 " + f("b_old") + " old\n"
       "DATAGLO 25 " + f("g") + " NEW\n"
       "DATAGLO(BINARY) 26 " + f("gb") + "\n"
       "BCF6 30 " + f("bcf") + " REPLACE\n"
       "Dis,31,\t" + f("dis") + "\n"
       "VGX 40 " + f("vgx") + "\n"
       "DATA 150 " + f("d150") + "\n");

  const ModelGlobal& g = gbl();
  EXPECT_EQ(g.LISTUNIT, 7);
  EXPECT_EQ(g.BASUNIT, 8);
  EXPECT_EQ(g.PKGUNIT(pkg::WEL), 13);  // the second WEL entry overwrites the first
  EXPECT_EQ(g.PKGUNIT(pkg::BCF6), 30);
  EXPECT_EQ(g.PKGUNIT(pkg::DIS), 31);
  EXPECT_EQ(g.PKGUNIT(pkg::VGX), 40);
  // Only WEL, BCF6, DIS and VGX fill a slot, which makes 4. The LIST, BAS6 and DATA entries are
  // kept elsewhere, and the two WEL entries share one slot.
  int named = 0;
  for (int k = 1; k <= kPkgSlots; ++k) named += g.PKGUNIT(k) != 0;
  EXPECT_EQ(named, 4);
  // The last entry's unit 150 lies above the starting value of 99.
  EXPECT_EQ(highest, 150);
  EXPECT_FALSE(units().is_open(kNameFileUnit));  // the name file is closed

  // The action follows from the status in effect: OLD gives Read, while UNKNOWN and REPLACE give
  // ReadWrite. Unit 30 is Read although its line says REPLACE, because package files are opened as
  // OLD. Unit 12 stays open even though the slot of WEL now points to 13.
  struct Opened { int unit; FileForm form; FileAction action; };
  const Opened opened[] = {
      {8, FileForm::Formatted, FileAction::Read},       {12, FileForm::Formatted, FileAction::Read},
      {13, FileForm::Formatted, FileAction::Read},      {20, FileForm::Formatted, FileAction::ReadWrite},
      {21, FileForm::Formatted, FileAction::Read},      {22, FileForm::Formatted, FileAction::ReadWrite},
      {23, FileForm::Binary, FileAction::ReadWrite},    {24, FileForm::Binary, FileAction::Read},
      {25, FileForm::Formatted, FileAction::ReadWrite}, {26, FileForm::Binary, FileAction::ReadWrite},
      {30, FileForm::Formatted, FileAction::Read},      {31, FileForm::Formatted, FileAction::Read},
      {40, FileForm::Formatted, FileAction::Read},      {150, FileForm::Formatted, FileAction::ReadWrite},
  };
  for (const Opened& o : opened) {
    const Unit* u = units().get(o.unit);
    // Stops the test here, since u is dereferenced on the next lines.
    ASSERT_NE(u, nullptr) << "unit " << o.unit;
    EXPECT_EQ(u->form(), o.form) << "unit " << o.unit;
    EXPECT_EQ(u->action(), o.action) << "unit " << o.unit;
  }
  // The quotes are dropped from the path and its blank is kept.
  EXPECT_EQ(units().get(22)->path(), f("with blank.txt"));
  EXPECT_TRUE(dir.exists("d_unknown"));  // UNKNOWN creates a missing file

  const std::string lst = listing();
  // REPLACE empties the file once the input is read (the output released
  // before the first step), not while an input may still claim it
  EXPECT_EQ(dir.read("with blank.txt"), "old content\n");
  units().release_output();
  EXPECT_EQ(dir.read("with blank.txt"), "");
  const auto v = lines_of(lst);
  ASSERT_GE(v.size(), 7u);
  EXPECT_EQ(v[0], std::string(34, ' ') + "PELAGOR-ZRK-VID1 ");
  EXPECT_EQ(v[1], "      CALDRA BASIN INSTITUTE MODULAR FINITE-DIFFERENCE GROUNDWATER-FLOW MODEL");
  EXPECT_EQ(v[2], std::string(28, ' ') + "VERSION 1.0.9 07/01/2014");  // 40 - (16 + 8) / 2 blanks
  EXPECT_EQ(v[3], std::string(20, ' ') + "BASED ON PELAGOR-2005 VERSION 1.11.00 08/30/2013");
  EXPECT_EQ(v[4], "");
  EXPECT_EQ(v[5], " LIST FILE: " + f("m.lst"));
  EXPECT_EQ(v[6], std::string(25, ' ') + "UNIT    7");
  EXPECT_EQ(v[7], fixed_width("# echoed comment", 300));  // the whole 300-character line
  EXPECT_EQ(lst.find("first comment"), std::string::npos);

  // The echo of one file spans four lines, a blank one, the name, the type and the format, and is
  // checked relative to the name. The bound is 1 and not 0 because the line before it is read too.
  const long at = line_index(v, " OPENING " + f("b_unknown"));
  ASSERT_GE(at, 1);
  EXPECT_EQ(v[at - 1], " ");
  EXPECT_EQ(v[at + 1], " FILE TYPE:DATA(BINARY)   UNIT   23   STATUS:UNKNOWN");
  EXPECT_EQ(v[at + 2], " FORMAT:BINARY" + std::string(14, ' ') + "   ACCESS:SEQUENTIAL          ");
  // The status is the one the file was opened with, filled with blanks to seven characters, the
  // length of REPLACE and UNKNOWN.
  EXPECT_TRUE(has_line(lst, " FILE TYPE:DATA   UNIT   21   STATUS:OLD    "));
  EXPECT_TRUE(has_line(lst, " FILE TYPE:DATA   UNIT   22   STATUS:REPLACE"));
  EXPECT_TRUE(has_line(lst, " FILE TYPE:DATAGLO   UNIT   25   STATUS:UNKNOWN"));  // NEW is no status word here
  EXPECT_TRUE(has_line(lst, " FILE TYPE:BCF6   UNIT   30   STATUS:OLD    "));     // REPLACE ignored
  EXPECT_TRUE(has_line(lst, " FILE TYPE:DIS   UNIT   31   STATUS:OLD    "));
  EXPECT_TRUE(has_line(lst, " FILE TYPE:WEL   UNIT   12   STATUS:OLD    "));
}

TEST_F(NameFileRead, TitleBannerCentresTheVersion) {
  dir.write("bas", "");
  open_input(kNameFileUnit, "m.nam", "LIST 7 " + f("m.lst") + "\nBAS6 8 " + f("bas") + "\n");
  create_shared_modules();  // no PKGUNIT table yet: the reader makes it
  // 40 - (30 + 8) / 2 = 21 blanks; a version of 72 or more characters gets none
  SGWF2BAS7OPEN(kNameFileUnit, gbl().LISTUNIT, gbl().PKGUNIT, PKGTYPE, kPkgSlots, std::string(30, 'v'),
                gbl().BASUNIT, highest, "-X");
  const auto v = lines_of(listing());
  ASSERT_GE(v.size(), 3u);
  // The suffix takes ten characters, so "-X" is followed by eight blanks.
  EXPECT_EQ(v[0], std::string(34, ' ') + "PELAGOR-X        ");
  EXPECT_EQ(v[2], std::string(21, ' ') + "VERSION " + std::string(30, 'v'));
}

// The look-over of the inputs before anything is opened finds the files
// they read through OPEN/CLOSE where the array and list readers would open
// them, with the line that names them; any other line names none.
TEST_F(NameFileRead, InputsAreLookedOverForTheFilesTheyReadThroughOpenClose) {
  struct Case {
    const char* what;
    std::string text;      // of the input
    std::string named;     // the file it reads ("" when none)
    long line;             // of the line that names it
  };
  const std::string numbers(3u << 20, '\n');  // more than one block of the look-over
  std::string long_numbers;
  for (int r = 0; r < 40000; ++r) long_numbers += " 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0\n";
  // The keyword counts only as the whole first word of a line, in either case, after blanks, tabs,
  // a comma, a quote or a byte-order mark. The last three cases break one condition each and must
  // name no file.
  const Case cases[] = {
      {"upper case", "CONSTANT 1\nOPEN/CLOSE a.txt 1.0 (FREE) -1\n", "a.txt", 2},
      {"lower case after blanks and a tab", "\n \topen/close b.txt 1.0 (FREE) -1\n", "b.txt", 2},
      {"after a comma, as the word parser reads it", ",OPEN/CLOSE c.txt\n", "c.txt", 1},
      {"quoted path with a blank", "OPEN/CLOSE 'd d.txt' 1.0 (FREE) -1\n", "d d.txt", 1},
      {"ended by a comma", "OPEN/CLOSE e.txt,1.0,(FREE),-1\n", "e.txt", 1},
      {"carriage returns", "INTERNAL 1.0 (FREE) 0\r\nOPEN/CLOSE f.txt\r\n", "f.txt", 2},
      {"last line without its end", "x\nOPEN/CLOSE g.txt", "g.txt", 2},
      {"after a byte-order mark", "\xEF\xBB\xBFOPEN/CLOSE h.txt 1.0 (FREE) -1\n", "h.txt", 1},
      {"the keyword in quotes, which the word parser drops", "CONSTANT 1\n'open/close' n.txt 1.0 (FREE) -1\n",
       "n.txt", 2},
      {"past the first block", numbers + "  OPEN/CLOSE i.txt\n", "i.txt", static_cast<long>(numbers.size()) + 1},
      {"after many lines of numbers", long_numbers + "OPEN/CLOSE j.txt\n", "j.txt", 40001},
      {"after lines that start with other words with an O", "Options o\nOPEN k.txt\n oc\nOPEN/CLOSE k.txt\n",
       "k.txt", 4},
      {"not the first word", "INTERNAL OPEN/CLOSE l.txt\n1 OPEN/CLOSE l.txt\n", "", 0},
      {"no file after the word", "OPEN/CLOSE\nOPEN/CLOSE ''\n", "", 0},
      {"a longer word", "OPEN/CLOSED m.txt\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("in.txt", c.text);
    read("LIST 7 " + f("m.lst") + "\nBAS6 8 " + f("in.txt") + "\n");
    // Every name is asked for in every case, not just the expected one. This catches a file
    // reported by mistake, and also a finding left over from the case before, since a.txt must be
    // unknown again in the second case.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d d.txt", "e.txt", "f.txt", "g.txt", "h.txt", "i.txt",
                             "j.txt", "k.txt", "l.txt", "m.txt", "n.txt", "''"}) {
      const std::string via = open_close_reader(name);
      if (name == c.named)
        EXPECT_EQ(via, f("in.txt") + ":" + std::to_string(c.line)) << name;
      else
        EXPECT_EQ(via, "") << name;
    }
    // Frees units 99, 7 and 8, which the next case opens again.
    units().close_all();
  }
}

TEST_F(NameFileRead, FilesNamedThroughOpenCloseAreLookedOverInTurn) {
  // A file read through OPEN/CLOSE may name another the same way (a block
  // of input read from one); each is looked over once, so files that name
  // each other end the look-over.
  dir.write("in.txt", "OPEN/CLOSE " + f("block.txt") + "\n");
  // The files form two loops: block.txt names in.txt, which named it, and points.txt names
  // block.txt again. Without a record of the files already looked over, the reader would follow
  // them for ever.
  dir.write("block.txt", "1 2 3\n  OPEN/CLOSE " + f("points.txt") + "\nOPEN/CLOSE " + f("in.txt") + "\n");
  dir.write("points.txt", "OPEN/CLOSE " + f("block.txt") + "\n");
  read("LIST 7 " + f("m.lst") + "\nBAS6 8 " + f("in.txt") + "\n");
  EXPECT_EQ(open_close_reader(f("block.txt")), f("in.txt") + ":1");
  EXPECT_EQ(open_close_reader(f("points.txt")), f("block.txt") + ":2");
}

TEST_F(NameFileRead, ALongOpenCloseLineNamesTheFileOfItsCutPathToo) {
  // The array and list readers take the first 200 characters of a control
  // record: a path running past them opens the file its cut name names,
  // which an output may then not replace either.
  const std::string head = "OPEN/CLOSE ";
  // The keyword and its blank take 11 characters, which leaves 189 for the path within the first
  // 200. The letters XYZ are the part that falls outside.
  const std::string cut = std::string(200 - head.size(), 'p');
  dir.write("in.txt", head + cut + "XYZ 1.0 (FREE) -1\n");
  read("LIST 7 " + f("m.lst") + "\nBAS6 8 " + f("in.txt") + "\n");
  EXPECT_EQ(open_close_reader(cut + "XYZ"), f("in.txt") + ":1");
  EXPECT_EQ(open_close_reader(cut), f("in.txt") + ":1");
  // A name one character shorter than the cut one is unknown, so names are compared whole and not
  // by how they begin.
  EXPECT_EQ(open_close_reader(cut.substr(1)), "");
}

// A name-file line may reach column 299; its path is opened whole.
TEST_F(NameFileRead, LineOf299CharactersIsAccepted) {
  // The length is split between a folder of 200 characters and a file, because a single name of
  // nearly 299 characters would exceed the 255 bytes that common file systems allow.
  const std::string sub = std::string(200, 's');
  std::filesystem::create_directory(dir.path() / sub);
  dir.write("bas", "");
  const std::string head = "DATA 20 " + f(sub) + "/";
  // The file name fills what is left: the type, the unit, the folder and the slash are taken from
  // 299, so the line has the full length however long the path of the test folder is.
  const std::string path = f(sub) + "/" + std::string(299 - head.size(), 'p');
  ASSERT_EQ(("DATA 20 " + path).size(), 299u);
  // The three blanks at the end bring the line to 302 characters. They do not count against the
  // limit, which is measured to the last character that is not blank.
  read("LIST 7 " + f("m.lst") + "\nBAS6 8 " + f("bas") + "\nDATA 20 " + path + "   \n");
  ASSERT_NE(units().get(20), nullptr);
  EXPECT_EQ(units().get(20)->path(), path);
}

// ---- errors, through the program -------------------------------------------

struct BadNameFile {
  const char* what;
  std::string namefile;
  std::string line;  // the message line expected
  bool on_screen;    // where: the screen, else the listing file
  std::string at = {};  // the place line of the message (after it and the line it echoes, if any)
};

class NameFileErrors : public ::testing::TestWithParam<BadNameFile> {};

// Runs the program in a folder that holds only the name file and "b", a file that exists for the
// entries to open, and expects the input-error status. The message is sought on the screen or in
// the listing, as the case says.
TEST_P(NameFileErrors, StopWithTheMessage) {
  const BadNameFile& c = GetParam();
  TempDir d;
  d.write("b", "bas\n");
  d.write("m.nam", c.namefile);
  const auto r = run_pelagor(d.path(), {"m.nam"});
  EXPECT_EQ(r.status, kExitInputError) << c.what << "\n" << r.out;
  const std::string where = c.on_screen ? r.out : d.read("m.lst");
  EXPECT_TRUE(has_line(where, c.line)) << c.what << ": expected\n" << c.line << "\nin\n" << where;
  if (!c.at.empty()) {
    const std::size_t p = where.find(c.line);
    ASSERT_NE(p, std::string::npos) << c.what;
    // the next line, or the one after an echoed input line
    std::vector<std::string> after;
    // Collects the two lines after the message. For the unit "8x" the first of them is the echoed
    // input line and the second the place, while most messages have the place right after them;
    // finding it in either position is enough.
    for (std::size_t a = where.find('\n', p); a != std::string::npos && after.size() < 2; a = where.find('\n', a + 1))
      after.push_back(where.substr(a + 1, where.find('\n', a + 1) - a - 1));
    EXPECT_TRUE(std::find(after.begin(), after.end(), c.at) != after.end()) << c.what << "\n" << where;
  }
  EXPECT_EQ(r.out.find("Normal termination"), std::string::npos);
  // Two of the cases name m.nam itself, as the listing file and as a REPLACE file. Opening either
  // for output would destroy the input, so its text must come through unchanged.
  EXPECT_EQ(d.read("m.nam"), c.namefile) << "the name file was changed";
}

const std::string kList = "LIST 7 m.lst\n";
// After "DATA 30 ", which is 8 characters long, this makes the line of 308 characters that the
// message reports.
const std::string kLong(300, 'q');

// Some name files appear in several cases, each checking another line of the same stop. Messages
// go to the screen when the listing is not open yet, and an open failure is expected in both
// places. Words left out read as unit 0 and an empty path, so a lone BAS6 fails on its unit. The
// path ./m.nam is refused like m.nam, which shows that files are compared and not spellings.
INSTANTIATE_TEST_SUITE_P(
    Messages, NameFileErrors,
    ::testing::Values(
        BadNameFile{"unit used twice", kList + "BAS6 7 b\n",
                    " CANNOT OPEN b ON UNIT   7 BECAUSE UNIT IS ALREADY BEING USED", false, "  at m.nam:2"},
        BadNameFile{"unit of the name file", kList + "BAS6 99 b\n",
                    " CANNOT OPEN b ON UNIT  99 BECAUSE UNIT IS ALREADY BEING USED", false, "  at m.nam:2"},
        BadNameFile{"unit in use before the listing file", "LIST 99 m.lst\n",
                    " CANNOT OPEN m.lst ON UNIT  99 BECAUSE UNIT IS ALREADY BEING USED", true, "  at m.nam:1"},
        BadNameFile{"first entry not LIST", "# c\n\nBAS6 8 b\n", "  FIRST ENTRY IN NAME FILE MUST BE \"LIST\".", true},
        BadNameFile{"unknown type", kList + "BAS6 8 b\nFOO 9 b2\n", " ILLEGAL FILE TYPE IN NAME FILE: FOO", false, "  at m.nam:3"},
        BadNameFile{"second LIST", kList + "list 8 l2\n", " ILLEGAL FILE TYPE IN NAME FILE: LIST", false, "  at m.nam:2"},
        BadNameFile{"reserved slot word", kList + "r06 8 b\n", " ILLEGAL FILE TYPE IN NAME FILE: R06", false, "  at m.nam:2"},
        BadNameFile{"unit not an integer", kList + "BAS6 8x b\n",
                    " FILE UNIT   99 : ERROR CONVERTING \"8x\" TO AN INTEGER IN LINE:", false, "  at m.nam:2"},
        BadNameFile{"missing OLD file (screen)", kList + "BAS6 8 nofile\n",
                    " *** ERROR OPENING FILE \"nofile\" ON UNIT     8", true},
        BadNameFile{"missing OLD file (listing)", kList + "BAS6 8 nofile\n",
                    "       SPECIFIED FILE STATUS: OLD    ", false},
        BadNameFile{"missing OLD data file", kList + "BAS6 8 b\nDATA(BINARY) 30 nofile OLD\n",
                    "       SPECIFIED FILE FORMAT: BINARY              ", false},
        BadNameFile{"missing package file", kList + "BAS6 8 b\nWEL 30 nofile\n",
                    "       SPECIFIED FILE ACTION: READ                ", false},
        BadNameFile{"open failure ends with the routine", kList + "BAS6 8 nofile\n",
                    "  -- STOP EXECUTION (SGWF2BAS7OPEN)", false},
        BadNameFile{"empty", "# only\n# comments\n\n", "  NAME FILE IS EMPTY.", true},
        BadNameFile{"no BAS6", kList + "DATA 30 out\n", "  BAS PACKAGE FILE HAS NOT BEEN OPENED.", false},
        // the mended faults
        BadNameFile{"package unit 0", kList + "BAS6 8 b\nWEL 0 b2\n",
                    " m.nam:3: unit numbers must be from 1 to 10000, got unit 0 of file \"b2\"",
                    false},
        BadNameFile{"negative listing unit", "LIST -7 m2.lst\n",
                    " m.nam:1: unit numbers must be from 1 to 10000, got unit -7 of file \"m2.lst\"",
                    true},
        BadNameFile{"missing unit word", kList + "BAS6\n",
                    " m.nam:2: unit numbers must be from 1 to 10000, got unit 0 of file \"\"",
                    false},
        BadNameFile{"huge unit", kList + "BAS6 8 b\nDATA 10001 b2\n",
                    " m.nam:3: unit numbers must be from 1 to 10000, got unit 10001 of file \"b2\"",
                    false},
        BadNameFile{"line longer than 299", kList + "BAS6 8 b\nDATA 30 " + kLong + "\n",
                    " m.nam:3: a name-file line may hold at most 299 characters; shorten it (or its path), got 308 "
                    "characters",
                    false},
        BadNameFile{"status word past column 299", kList + "BAS6 8 b\nDATA 30 x" + std::string(284, ' ') + "REPLACE\n",
                    " m.nam:3: a name-file line may hold at most 299 characters; shorten it (or its path), got 300 "
                    "characters",
                    false},
        BadNameFile{"listing file is the name file", "LIST 7 m.nam\n",
                    " m.nam:1: the listing file must be a file not open yet, got \"m.nam\", already open on unit 99 "
                    "(the name file)",
                    true},
        BadNameFile{"data file is the name file", kList + "BAS6 8 b\nDATA 30 ./m.nam REPLACE\n",
                    " m.nam:3: a file can be named only once, got \"./m.nam\", already open on unit 99 (the name "
                    "file)",
                    false},
        // what holds a unit in use, after the system's line
        BadNameFile{"unit of the name file: what holds it", kList + "BAS6 99 b\n",
                    " unit 99 holds the name file \"m.nam\" while it is read, and after it the array and list readers "
                    "open their OPEN/CLOSE files on it: give this file another unit",
                    false, "  at m.nam:2"},
        BadNameFile{"unit used twice: what holds it", kList + "BAS6 7 b\n",
                    " unit 7 is already open on \"m.lst\" (line 1)", false, "  at m.nam:2"},
        BadNameFile{"first entry not LIST: its line and what it holds", "# c\n\nBAS6 8 b\n",
                    " m.nam:3: the first entry of the name file is the listing file's (LIST, its unit and its path); "
                    "this one is of file type BAS6, got \"BAS6 8 b\"",
                    true},
        BadNameFile{"missing file near a file of the folder", kList + "BAS6 8 bb\n",
                    " the nearest file of its folder: \"b\"", false},
        BadNameFile{"path open under another entry", kList + "BAS6 8 b\nDATA 30 b REPLACE\n",
                    " m.nam:3: a file can be named only once, got \"b\", already open on unit 8 (line 2)",
                    false},
        BadNameFile{"no path", kList + "BAS6 8 b\nWEL 12\n",
                    " m.nam:3: file type WEL on unit 12 needs a file name", false},
        // after the open failure's block: the name-file line and the system's reason
        BadNameFile{"missing file: line and reason (listing)", kList + "BAS6 8 b\nWEL 30 nofile\n",
                    " m.nam:3: No such file or directory", false},
        BadNameFile{"missing file: line and reason (screen)", kList + "BAS6 8 nofile\n",
                    " m.nam:2: No such file or directory", true},
        BadNameFile{"output in a folder that does not exist", kList + "BAS6 8 b\nDATA(BINARY) 30 out/m.hds REPLACE\n",
                    " m.nam:3: the folder \"out\" does not exist (No such file or directory)", false}));

// Standard output and standard error sent to one file (as on a terminal,
// where both are the screen): every line of a stop stands there once.
TEST(NameFileFaults, AnOpenFailureStandsOnceOnOneScreen) {
  struct Case {
    const char* what;
    std::string namefile;
    std::string line;
  } const cases[] = {
      {"missing file", "LIST 7 m.lst\nBAS6 8 b\nWEL 30 nofile\n", " *** ERROR OPENING FILE \"nofile\" ON UNIT    30"},
      {"missing file before the listing file", "LIST 7 no/m.lst\n", " *** ERROR OPENING FILE \"no/m.lst\" ON UNIT     7"},
      {"first entry not LIST", "BAS6 8 b\n", "  FIRST ENTRY IN NAME FILE MUST BE \"LIST\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.write("b", "bas\n");
    d.write("m.nam", c.namefile);
    // The order of the redirections matters: standard error is sent to where standard output
    // already points, so both streams land in screen.txt. The quotes keep blanks in the two paths
    // from splitting the command.
    const std::string cmd = "cd '" + d.path().string() + "' && '" + PELAGOR_EXE + "' m.nam > screen.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    // std::system gives a wait status and not an exit code, so it must be known that the program
    // ended by itself before its code is taken out.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), kExitInputError);
    const std::string screen = d.read("screen.txt");
    // A message sent to both streams would be counted twice here, whereas run_pelagor keeps the
    // streams apart and would not show it.
    EXPECT_EQ(test::count_lines(screen, c.line), 1) << screen;
  }
}

// The input files that a refused entry names are left as they were.
TEST(NameFileFaults, RefusedReplaceEntryLeavesTheOpenFileAlone) {
  TempDir d;
  d.write("b", "bas content\n");
  // The path b is open for reading on unit 8 when the entry for unit 30 asks to replace it. The
  // entry has to be refused before any open, because emptying the file would destroy the basic
  // input.
  d.write("m.nam", "LIST 7 m.lst\nBAS6 8 b\nDATA 30 b REPLACE\n");
  const auto r = run_pelagor(d.path(), {"m.nam"});
  EXPECT_EQ(r.status, kExitInputError);
  EXPECT_EQ(d.read("b"), "bas content\n");
}

// A file that an input reads through EXTERNAL is not emptied by a REPLACE
// entry: the name file refuses the entry before it opens it.
TEST(NameFileFaults, ReplaceOfAFileReadThroughExternalIsRefused) {
  TempDir d;
  // The EXTERNAL line is the second of the file, as the comment counts too, and the message gives
  // that place as b:2. It refers to the file by unit 30 only, so the reader has to match the unit
  // with the entry to know which path is at stake.
  d.write("b", "# basic\nEXTERNAL 30 1.0 (FREE) 0\n");
  d.write("r.txt", "1 1 1\n");
  d.write("m.nam", "LIST 7 m.lst\nBAS6 8 b\nDATA 30 r.txt REPLACE\n");
  const auto r = run_pelagor(d.path(), {"m.nam"});
  EXPECT_EQ(r.status, kExitInputError);
  EXPECT_TRUE(has_line(d.read("m.lst"), " m.nam:3: a file that an input reads through EXTERNAL may not be opened "
                                        "REPLACE, which empties it, got unit 30 of file \"r.txt\", read through "
                                        "EXTERNAL at b:2"))
      << d.read("m.lst");
  // The status alone would not show whether the file was emptied before the stop, so its content
  // is compared as well.
  EXPECT_EQ(d.read("r.txt"), "1 1 1\n");
}

// Cut at column 299, this path would still name a file that can be created.
TEST(NameFileFaults, OverLongPathIsNotOpenedCut) {
  TempDir d;
  d.write("b", "");
  const std::string sub(200, 's');
  // The folder has to exist. Otherwise opening the cut path would fail too, and the empty folder
  // checked at the end would prove nothing.
  std::filesystem::create_directory(d.path() / sub);
  // The path has 200 + 1 + 91 = 292 characters, and the 8 before it make 300, one more than the
  // limit. Cut at 299 it would end in 90 letters, a valid name in the same folder.
  const std::string path = sub + "/" + std::string(91, 'p');  // "DATA 30 " + path: 300 characters
  d.write("m.nam", "LIST 7 m.lst\nBAS6 8 b\nDATA 30 " + path + "\n");
  const auto r = run_pelagor(d.path(), {"m.nam"});
  EXPECT_EQ(r.status, kExitInputError);
  EXPECT_TRUE(std::filesystem::is_empty(d.path() / sub)) << "a file of the cut path was created";
}

}  // namespace
}  // namespace pel

namespace pel {
namespace {

// A path that holds blanks, written between single quotes, names an input
// and an output of a whole run.
TEST(NameFileRun, QuotedPathsWithBlanksNameAnInputAndAnOutput) {
  test::TempDir d;
  // The example is copied and run in a folder of its own, so that no output lands among the
  // sources.
  const std::filesystem::path src = std::filesystem::path(PELAGOR_SOURCE_DIR) / "examples" / "valley";
  // The example's own name files are left behind, as the test writes one with the quoted paths.
  for (const auto& f : std::filesystem::directory_iterator(src))
    if (f.path().extension() != ".nam") std::filesystem::copy_file(f.path(), d.path() / f.path().filename());
  // After the renaming no valley.bas is left, so the run can succeed only if the whole quoted name
  // is used.
  std::filesystem::rename(d.path() / "valley.bas", d.path() / "my basic.bas");
  // The output folder has to be made first, since an entry whose folder does not exist stops the
  // run.
  std::filesystem::create_directory(d.path() / "run one");
  d.write("v.nam", "LIST 7 v.lst\nBAS6 1 'my basic.bas'\nDIS 2 valley.dis\nBCF6 3 valley.bcf\nPCG 4 valley.pcg\n"
                   "OC 5 valley.oc\nWEL 6 valley.wel\nDATA(BINARY) 30 'run one/v.hds' REPLACE\n"
                   "DATA(BINARY) 40 v.cbc REPLACE\n");
  const auto r = test::run_pelagor(d.path(), {"v.nam"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Records read back from this path show that the output went to the name with the blank, and
  // that the file holds results and was not merely created.
  EXPECT_FALSE(test::read_array_records(d.file("run one/v.hds")).empty());
}

}  // namespace
}  // namespace pel
