// Bad input, run as a user runs it: a tiny model broken in one place, the
// whole program run on it.  Each stop names the file, the line on which the
// bad value stands and the value, on standard error and in the listing file,
// and ends with exit status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/model.h"
#include "support/run.h"
#include "swr_fixture.h"
#include "util/memory.h"
#include "util/stop.h"

namespace pel {
namespace {

using test::contains;
using test::TestModel;

// A 2-column, 2-row, one-layer steady model that runs as it stands.
void base_model(TestModel& m) {
  // One layer of two rows and two columns, cells 10 by 10, top 10 and bottom 0. The array values
  // and list entries of the cases below are laid out for this shape: two values a row, and a row 3
  // or a column 3 already lies outside the grid.
  m.grid = {1, 2, 2, 10.0, 10.0, 10.0, {0.0}};
  // Cells run row by row, so the constant-head cell is row 2, column 2, and three cells are left
  // to solve. Expected messages rest on this: the case without a solver names 3 active cells, and
  // the DE4 cases ask for an upper part of 1 and a lower part of 2 equations, 3 in all.
  m.ibound = {1, 1, 1, -1};
  // One starting head per cell, in the same order as the boundary array. A setup that changes the
  // grid has to resize both arrays, as the VOV2 case does.
  m.strt = {5.0, 5.0, 5.0, 5.0};
}

// A block-centred flow file of one confined layer whose transmissivity is
// `record` (the control record and any values); line 4 is its control record.
std::string bcf_with_transmissivity(const std::string& record) {
  return "40 1.0E30 0 1.0 1 0\n0\nCONSTANT 1.0\n" + record;
}

// The direct solver DE4 with its first line (MAXITER MXUP MXLOW MXBW) `sizes`.
std::function<void(TestModel&)> direct_solver(std::string sizes) {
  // The sizes are captured by value because the returned function is kept in the static table and
  // called long after this call has ended. As an example, "1 0 0 1" gives a band width of 1 where
  // this grid needs 2, and the zeros leave the other two sizes to the solver.
  return [sizes](TestModel& m) {
    m.solver = "DE4";
    m.pcg = "# direct\n" + sizes + "\n1 0 1.0 0.01 0\n";
  };
}

// One row of the table that both stop tests run. The rows are filled by position: a case that
// needs `absent` has to spell out `applies` and `args` before it, even with their usual values,
// while a case without it can end after `expect`.
struct BadInput {
  const char* name;
  // Runs on the base model before its files are written, so it can change the model's members. A
  // side file that the model does not produce itself, such as t.txt, is written here straight into
  // the model's folder.
  std::function<void(TestModel&)> setup;                  // the model broken in one place
  // Pairs of file name and whole text, the name taken from the model's folder. This is the way to
  // break a file that the model builds from its members, such as m.dis, m.bas or m.nam, at a
  // chosen line.
  std::vector<std::pair<std::string, std::string>> files;  // files replaced after the model is written
  // Pieces of text, each looked for on its own, so their order is not checked. The screen test
  // cuts them into lines and wants each line exactly once, so a piece must be long enough not to
  // turn up elsewhere in the output.
  std::vector<std::string> expect;                         // on standard error and in the listing file
  // Worked out when the table is built. The case that uses it asks for 2000000000 parameter rows
  // plus 100 list rows, 2000000100 entries of 5 values of 4 bytes: 40000002000 bytes, or 37.3 GiB.
  // Where that much fits, the expected stop would not come, and both tests skip the case.
  bool applies = true;                                     // false: this machine could hold what is asked
  // The name file as given on the command line. The case of a name file in a subfolder passes
  // "model/m.nam" while the run still starts in the model's own folder, which is what makes its
  // relative paths miss.
  std::vector<std::string> args = {"m.nam"};               // of the run, from the model's folder
  // Guards against advice that does not fit the input, such as the note about FREE for a record
  // whose numbers do stand in their columns. The first test checks it; the screen test does not.
  std::vector<std::string> absent = {};                    // in neither
};

const std::vector<BadInput>& cases() {
  // Built on the first call and kept to the end of the program, so both tests share one table and
  // the returned reference stays valid. The setups hold no model of their own and get a new one at
  // each use, so running a case twice gives the same input.
  static const std::vector<BadInput> table = {
      // ---- array values: the line on which the value stands --------------------------
      {"negative transmissivity on the line of row 2 of an internal array",
       [](TestModel& m) {
         m.bcf = bcf_with_transmissivity("INTERNAL 1.0 (FREE) -1\n100 100\n100 -5\n");
       },
       {},
       {"m.bcf:6: TRANSMIS. ALONG ROWS of layer 1 at row 2, column 2 must not be negative, got -5"}},
      {"a row that runs over two lines: the line of the value itself",
       [](TestModel& m) {
         m.bcf = bcf_with_transmissivity("INTERNAL 1.0 (FREE) -1\n100\n100\n100\n-5\n");
       },
       {},
       {"m.bcf:8: TRANSMIS. ALONG ROWS of layer 1 at row 2, column 2 must not be negative, got -5"}},
      {"negative transmissivity in an OPEN/CLOSE file: that file and its line",
       [](TestModel& m) {
         // The control record is on m.bcf:4 but the values are elsewhere, so the message has to
         // name t.txt and count its lines from 1.
         m.bcf = bcf_with_transmissivity("OPEN/CLOSE t.txt 1.0 (FREE) -1\n");
         m.dir.write("t.txt", "100 -5\n100 100\n");
       },
       {},
       {"t.txt:1: TRANSMIS. ALONG ROWS of layer 1 at row 1, column 2 must not be negative, got -5"}},
      {"negative transmissivity in an EXTERNAL file: that file and its line",
       [](TestModel& m) {
         // Unit 11 is the unit that the first added package gets in the name file, which is why
         // the well cases report FILE UNIT 11 too. The DATA file pushed next must therefore be the
         // first entry of the package list.
         m.bcf = bcf_with_transmissivity("EXTERNAL 11 1.0 (FREE) -1\n");
         // An added package is written to a file named after its type, here m.DATA. Its second
         // line is row 2, so the -5 at its start is row 2, column 1.
         m.packages.push_back({"DATA", "100 100\n-5 100\n"});
       },
       {},
       {"m.DATA:2: TRANSMIS. ALONG ROWS of layer 1 at row 2, column 1 must not be negative, got -5"}},
      {"a multiplier that takes a value beyond the real range: the record of the multiplier",
       [](TestModel& m) { m.bcf = bcf_with_transmissivity("INTERNAL 1e30 (FREE) -1\n100 100\n100 1e9\n"); },
       {},
       {"m.bcf:4: TRANSMIS. ALONG ROWS at row 2, column 2 times the multiplier 1e+30 is not a finite number, got "
        "1e+09"}},
      {"a constant: the line of its control record",
       [](TestModel& m) { m.bcf = bcf_with_transmissivity("CONSTANT -3\n"); },
       {},
       {"m.bcf:4: TRANSMIS. ALONG ROWS of layer 1 at row 1, column 1 must not be negative, got -3"}},
      {"a column width in the discretization",
       [](TestModel&) {},
       {{"m.dis", "# grid\n1 2 2 1 4 2\n0\nINTERNAL 1.0 (FREE) -1\n10.0\n0.0\nCONSTANT 10\nCONSTANT 10\nCONSTANT 0\n"
                  "1.0 1 1.0 SS\n"}},
       {"m.dis:6: DELR(2): every column width (DELR) must be a number greater than 0, got 0"}},
      {"a bottom above its top",
       [](TestModel&) {},
       {{"m.dis", "# grid\n1 2 2 1 4 2\n0\nCONSTANT 10\nCONSTANT 10\nCONSTANT 10\nINTERNAL 1.0 (FREE) -1\n0 0\n0 12\n"
                  "1.0 1 1.0 SS\n"}},
       {"m.dis:9: the bottom of layer 1 at row 2, column 2 must not be above its top (10), got 12"}},

      // ---- control records ------------------------------------------------------------
      {"an unreadable array control record: the text as it stands, then its place",
       [](TestModel& m) { m.bcf = bcf_with_transmissivity("INTERNL 1.0 (FREE) -1\n"); },
       {},
       {"ERROR READING ARRAY CONTROL RECORD FOR     TRANSMIS. ALONG ROWS FOR LAYER   1:", "at m.bcf:4"}},
      {"the control record of DELC",
       [](TestModel&) {},
       {{"m.dis", "# grid\n1 2 2 1 4 2\n0\nCONSTANT 10\nCONSTNT 10\nCONSTANT 10\nCONSTANT 0\n1.0 1 1.0 SS\n"}},
       {"ERROR READING ARRAY CONTROL RECORD FOR                     DELC:", "at m.dis:5"}},
      {"an EXTERNAL unit that is not open: which unit to name in the name file",
       [](TestModel& m) { m.bcf = bcf_with_transmissivity("EXTERNAL 44 1.0 (FREE) -1\n"); },
       {},
       {" External unit   44 is not open\n  at m.bcf:4\n name a file on unit 44 in the name file (type DATA, or "
        "DATA(BINARY) for binary input)\n"}},
      {"a basic-package file without its options line: its first line of values read as a control record in "
       "fixed columns",
       [](TestModel&) {},
       {{"m.bas", "INTERNAL 1 (FREE) -1\n1 1\n1 -1\n-999.0\nINTERNAL 1.0 (FREE) -1\n5 5\n5 5\n"}},
       {" External unit   11 is not open\n  at m.bas:2\n",
        " m.bas:2 was read as an array control record in fixed columns (I10,I10,A20,I10), as it does not start with "
        "CONSTANT, INTERNAL, EXTERNAL or OPEN/CLOSE: location \"1 1\" (read as 11), constant \"\", format \"\", print "
        "code \"\"\n",
        " the options line, m.bas:1, holds no option word (FREE, XSECTION, CHTOCH, PRINTTIME, STOPERROR): \"INTERNAL 1 "
        "(FREE) -1\"; if it is the first array control record, the options line is missing: put a line with FREE (or "
        "a blank line) before it\n"}},
      {"a fixed-column basic-package file with a blank options line: the record's columns, and no note of a "
       "missing options line",
       [](TestModel&) {},
       {{"m.bas", "\n        11         1(2I3)                      -1\n"}},
       {" External unit   11 is not open\n  at m.bas:2\n",
        " m.bas:2 was read as an array control record in fixed columns (I10,I10,A20,I10), as it does not start with "
        "CONSTANT, INTERNAL, EXTERNAL or OPEN/CLOSE: location \"        11\" (read as 11), constant \"         1\", "
        "format \"(2I3)               \", print code \"       -1\"\n"},
       true,
       {"m.nam"},
       {"the options line"}},
      {"free-format values in a record read in fixed columns, the basic package's options line blank: FREE named",
       [](TestModel&) {},
       {{"m.bas", "\nINTERNAL 1 (FREE) -1\n1 1\n1 -1\n   -999.0\nINTERNAL 1.0 (FREE) -1\n5 5\n5 5\n"}},
       {"m.bcf:1: cannot read a value as an integer under I10 (format (I10,F10.0,I10,F10.0,2I10)), got \"40 1.0E30 \"\n"
        " the options line of the basic package, m.bas:1, holds no FREE, so this record is read in fixed columns "
        "(I10,F10.0,I10,F10.0,2I10); its line holds numbers separated by blanks: with FREE on that options line the "
        "records of every package are read free-format, value after value\n"}},
      {"free-format list entries read in fixed columns, the basic package's options line blank: FREE named",
       [](TestModel& m) {
         // The replaced m.bas has no FREE, so this file is laid out in fields of ten columns to be
         // read without error. The base model's free-format text would stop the run at m.bcf:1,
         // before the well list is reached.
         m.bcf = "        40    1.0E30         0       1.0         1         0\n 0\nCONSTANT 1.0\nCONSTANT 100.0\n";
         // The two header lines keep to their columns and the entry does not. "1 1 2 -1.0" is
         // exactly ten characters long, so under (3I10,1F10.0) the whole entry falls into the
         // first integer field and cannot be converted.
         m.packages.push_back({"WEL", "         1         0\n         1\n1 1 2 -1.0\n"});
       },
       {{"m.bas", "\nINTERNAL 1 (FREE) -1\n1 1\n1 -1\n   -999.0\nINTERNAL 1.0 (FREE) -1\n5 5\n5 5\n"}},
       {" the options line of the basic package, m.bas:1, holds no FREE, so this record is read in fixed columns "
        "(3I10,1F10.0); its line holds numbers separated by blanks: with FREE on that options line the records of "
        "every package are read free-format, value after value\n"}},
      {"a record read in fixed columns that holds no free-format numbers: no note of FREE",
       [](TestModel& m) { m.bcf = "        40   1.0E30x         0       1.0         1         0\n0\nCONSTANT 1.0\nCONSTANT 1.0\n"; },
       {{"m.bas", "\nINTERNAL 1 (FREE) -1\n1 1\n1 -1\n   -999.0\nINTERNAL 1.0 (FREE) -1\n5 5\n5 5\n"}},
       {"m.bcf:1: cannot read a value as a real number under F10.0"},
       true,
       {"m.nam"},
       {"holds no FREE"}},
      {"a record whose numbers stand in their fixed columns, one a real under I10: no note of FREE",
       [](TestModel& m) { m.bcf = "       4.5    1.0E30         0       1.0         1         0\n0\nCONSTANT 1.0\nCONSTANT 1.0\n"; },
       {{"m.bas", "\nINTERNAL 1 (FREE) -1\n1 1\n1 -1\n   -999.0\nINTERNAL 1.0 (FREE) -1\n5 5\n5 5\n"}},
       {"m.bcf:1: cannot read a value as an integer under I10 (format (I10,F10.0,I10,F10.0,2I10)), got \"       4.5\""},
       true,
       {"m.nam"},
       {"holds no FREE"}},
      {"a list entry whose numbers stand in their fixed columns, one a real under I10: no note of FREE",
       [](TestModel& m) {
         // Fixed columns again, as the options line is blank here too: the flow file has to pass
         // for the stop to come from the well list.
         m.bcf = "        40    1.0E30         0       1.0         1         0\n 0\nCONSTANT 1.0\nCONSTANT 100.0\n";
         // The entry fills its fields properly: 1 in columns 1-10, 1 in 11-20, 2.5 in 21-30 and
         // -1.0 in 31-40. The fault is a real number in an integer field, which FREE would not
         // cure, so the note about FREE must stay away.
         m.packages.push_back({"WEL", "         1         0\n         1\n         1         1       2.5      -1.0\n"});
       },
       {{"m.bas", "\nINTERNAL 1 (FREE) -1\n1 1\n1 -1\n   -999.0\nINTERNAL 1.0 (FREE) -1\n5 5\n5 5\n"}},
       {"(columns 21-30) as an integer, got \"       2.5\""},
       true,
       {"m.nam"},
       {"holds no FREE"}},
      // ---- records always read in fixed columns -----------------------------------------
      {"free-format numbers in a reservoir record, read in fixed columns whatever FREE says: no note of FREE",
       [](TestModel& m) {
         // Laid out in fixed columns so that the run gets past the flow file and stops in the
         // reservoir file.
         m.bcf = "        40    1.0E30         0       1.0         1         0\n 0\nCONSTANT 1.0\nCONSTANT 100.0\n";
         // Under (5I10) the first field takes the ten characters "1 -40 1 1 ", with the blank at
         // the end, and the message quotes just these. The line looks like free-format input with
         // FREE forgotten, but this record does not follow that option, so advising it would
         // mislead.
         m.packages.push_back({"RES", "1 -40 1 1 1\n"});
       },
       {{"m.bas", "\nINTERNAL 1 (FREE) -1\n1 1\n1 -1\n   -999.0\nINTERNAL 1.0 (FREE) -1\n5 5\n5 5\n"}},
       {"m.RES:1: cannot read a value as an integer under I10 (format (5I10)), got \"1 -40 1 1 \""},
       true,
       {"m.nam"},
       {"holds no FREE"}},
      {"a misspelt control record of the basic package: how its fixed columns were read",
       [](TestModel&) {},
       {{"m.bas", "FREE\nINTERNL 1 (FREE) -1\n1 1\n1 -1\n-999.0\nCONSTANT 5.0\n"}},
       {"ERROR READING ARRAY CONTROL RECORD FOR           BOUNDARY ARRAY FOR LAYER   1:", "  at m.bas:2\n",
        " m.bas:2 was read as an array control record in fixed columns (I10,I10,A20,I10), as it does not start with "
        "CONSTANT, INTERNAL, EXTERNAL or OPEN/CLOSE: location \"INTERNL 1 \", constant \"(FREE) -1\", format \"\", "
        "print code \"\"\n"}},

      // ---- conversion failures -----------------------------------------------------------
      {"a word where the discretization needs a number",
       [](TestModel&) {},
       {{"m.dis", "# grid\n1 x 2 1 4 2\n"}},
       {"FILE UNIT    2 : ERROR CONVERTING \"x\" TO AN INTEGER IN LINE:", "at m.dis:2"}},
      {"a word where a list entry needs a number",
       [](TestModel& m) { m.packages.push_back({"WEL", "1 0\n1\n1 1 one -1.0\n"}); },
       {},
       {"FILE UNIT   11 : ERROR CONVERTING \"one\" TO AN INTEGER IN LINE:", "at m.WEL:3"}},
      {"a word where the solver needs a number",
       [](TestModel& m) { m.pcg = "# solver\n50 many 1\n1.0E-7 1.0E-6 1.0 2 1 1 1.0\n"; },
       {},
       {"FILE UNIT    4 : ERROR CONVERTING \"many\" TO AN INTEGER IN LINE:", "at m.pcg:2"}},

      // ---- list entries -----------------------------------------------------------------
      {"a list entry outside the grid: the value and the grid's size",
       [](TestModel& m) { m.packages.push_back({"WEL", "1 0\n1\n1 1 5 -1.0\n"}); },
       {},
       {"  Column number in list is outside of the grid\n  at m.WEL:3\n column 5 of list entry 1 (layer 1, row 1, "
        "column 5): the grid has 1 layer, 2 rows and 2 columns\n"}},
      {"a list entry outside the grid in an OPEN/CLOSE file",
       [](TestModel& m) {
         // The list's third line sends the reader to riv.txt for both entries. The place in the
         // message must then be in riv.txt, while the entry number still counts within the list.
         m.packages.push_back({"RIV", "2 0\n2\nOPEN/CLOSE riv.txt\n"});
         m.dir.write("riv.txt", "1 1 1 4.0 10.0 0.0\n1 3 1 4.0 10.0 0.0\n");
       },
       {},
       {"  Row number in list is outside of the grid\n  at riv.txt:2\n row 3 of list entry 2 (layer 1, row 3, "
        "column 1): the grid has 1 layer, 2 rows and 2 columns\n"}},
      {"a barrier whose second cell is outside the grid: the value, both cells and the grid's size",
       [](TestModel& m) { m.packages.push_back({"HFB6", "0 0 1\n1 1 1 3 1 0.01\n"}); },
       {},
       {"  Row number in list is outside of the grid\n  at m.HFB6:2\n row 3 of list entry 1 (layer 1, row 1, column "
        "1 and layer 1, row 3, column 1): the grid has 1 layer, 2 rows and 2 columns\n"}},
      {"a stream reach outside the grid: the value and the grid's size",
       [](TestModel& m) { m.packages.push_back({"STR", "1 1 0 0 0 0 0 0\n1 0 0\n1 1 3 1 1 10 5 1 0 1\n"}); },
       {},
       {"  Column number in list is outside of the grid\n  at m.STR:3\n column 3 of list entry 1 (layer 1, row 1, "
        "column 3): the grid has 1 layer, 2 rows and 2 columns\n"}},
      // ---- the unsaturated zone beneath streams ----
      {"a Brooks-Corey exponent below 1 beneath a stream reach: the reach, the rule and the value",
       [](TestModel& m) {
         // One period of one time step, with the last value false to make it transient; the base
         // model is steady.
         m.periods = {{1.0, 1, 1.0, false}};
         m.packages.push_back({"SFR", "REACHINPUT\n1 1 0 0 1.0 0.0001 0 0 3 10 1 30\n"
                                      "1 1 1 1 1 100.0 4.0 0.001 1.0 0.5 0.3 0.25 0.001 0.2\n"
                                      "1 0 0\n1 1 0 0 5.0 0 0 0 0.03\n3.0\n3.0\n"});
       },
       {},
       {"m.SFR:3: the Brooks-Corey exponent of the unsaturated zone beneath stream segment 1 reach 1 must be at "
        "least 1 (below 1 the conductivity is concave in the water content, which the routing of its waves does not "
        "carry: the zone's budget would not balance), got 0.001\n"}},
      // ---- UZF's unsaturated zone ----
      {"a Brooks-Corey epsilon below 1 in a UZF cell of a transient model: the line, the cell and the value",
       [](TestModel& m) {
         // A transient period, as in the stream case above; the epsilon rule is tested here for a
         // transient model.
         m.periods = {{1.0, 1, 1.0, false}};
         m.packages.push_back({"UZF", "# uzf\n1 1 0 0 0 0 15 20 0 0.5\n" + test::constant_array(1) +
                                          test::constant_array(0.5) + "INTERNAL 1.0 (FREE) -1\n3.5 3.5\n0.5 3.5\n" +
                                          test::constant_array(0.3) + test::constant_array(0.2) + "0\n" +
                                          test::constant_array(0.001)});
       },
       {},
       {"m.UZF:7: UZF: the Brooks-Corey epsilon of cell (row 2, column 1) must be at least 1 (below 1 the "
        "conductivity is concave in the water content, which the routing of its waves does not carry: the cell "
        "would deliver water it never took in), got 0.5\n"}},
      {"a scaled list value that overflows",
       [](TestModel& m) { m.packages.push_back({"WEL", "1 0\n1\nSFAC 1e38\n1 1 1 -100.0\n"}); },
       {},
       {"m.WEL:4: field 4 of list entry 1 times the scale factor 1e+38 (m.WEL:3) is not a finite number, got -100"}},
      {"a parameter value that takes a list value beyond the real range",
       [](TestModel& m) { m.packages.push_back({"WEL", "PARAMETER 1 1\n1 0\nQ1 Q 1e30 1\n1 1 1 1e10\n0 1\nQ1\n"}); },
       {},
       {"m.WEL:6: field 4 of entry 1 of parameter Q1 times the parameter value 1e+30 is not a finite number, got "
        "1e+10"}},
      {"the same value typed out",
       [](TestModel& m) { m.packages.push_back({"WEL", "1 0\n1\n1 1 1 -1e40\n"}); },
       {},
       {"FILE UNIT   11 : ERROR CONVERTING \"-1e40\" TO A REAL NUMBER IN LINE:", "at m.WEL:3"}},
      {"a list header that asks for more rows than a list may have",
       [](TestModel& m) { m.packages.push_back({"WEL", "2147483647 0\n0\n"}); },
       {},
       {"m.WEL:1: the WEL list may have at most 2147483646 entries, got 2147483647"}},
      {"parameter rows that the machine cannot hold",
       [](TestModel& m) { m.packages.push_back({"WEL", "PARAMETER 1 2000000000\n100 0\n"}); },
       {},
       {"m.WEL:2: the WEL list of 2000000100 entries of 5 values needs 37.3 GiB, more than this machine can hold",
        "got 2000000100"},
       !fits_in_memory(2000000100.0 * 5 * 4)},

      // ---- the program's own messages: file:line: expected, got value ----------------------
      {"a list that ends before its count",
       [](TestModel& m) { m.packages.push_back({"WEL", "2 0\n2\n1 1 1 -1.0\n"}); },
       {},
       {"m.WEL:3: list entry 2 of 2 expected, got end of file"}},
      {"a package file of comment lines only",
       [](TestModel& m) { m.packages.push_back({"WEL", "# wells\n# none yet\n"}); },
       {},
       {"m.WEL:2: a data line after the comment lines expected, got end of file"}},
      {"a discretization without the line of its second stress period",
       [](TestModel&) {},
       {{"m.dis", "# grid\n1 2 2 2 4 2\n0\nCONSTANT 10\nCONSTANT 10\nCONSTANT 10\nCONSTANT 0\n1.0 1 1.0 SS\n"}},
       {"m.dis:8: the line of stress period 2 expected, got end of file"}},
      {"a solver that may never iterate",
       [](TestModel& m) { m.pcg = "# solver\n0 100 1\n1.0E-7 1.0E-6 1.0 2 1 1 1.0\n"; },
       {},
       {"m.pcg:2: MXITER, the maximum number of calls of the solution routine, must be at least 1, got 0"}},
      {"a relaxation factor out of its range",
       [](TestModel& m) { m.pcg = "# solver\n50 100 1\n1.0E-7 1.0E-6 1.5 2 1 1 1.0\n"; },
       {},
       {"m.pcg:3: the relaxation factor (RELAX) must be from 0 to 1, got 1.5"}},
      {"a cross section of more than one row",
       [](TestModel&) {},
       {{"m.bas", "XSECTION\nCONSTANT 1\n-999.0\nCONSTANT 5.0\n"}},
       {"m.bas:1: the XSECTION option needs a grid of one row (NROW 1), got NROW 2"}},
      {"a binary array of another shape",
       [](TestModel& m) {
         // A binary file has no lines, so the expected message names t.bin alone, without a line
         // number.
         m.bcf = bcf_with_transmissivity("OPEN/CLOSE t.bin 1.0 (BINARY) -1\n");
         // The header that goes before a binary array: 44 bytes, of which the last 12 are three
         // 4-byte integers that begin with the columns and the rows. All other bytes stay zero.
         std::string rec(44, '\0');
         // Setting the lowest byte is enough for a small number: bytes 32 to 35 then read as the
         // integer 3 where the low byte comes first.
         rec[32] = 3;  // 3 columns, 2 rows
         rec[36] = 2;
         // Six values of 4 bytes, as many as the 3 by 2 shape in the header calls for. The file is
         // complete in itself, and the one thing wrong is that the grid has 2 columns.
         m.dir.write("t.bin", rec + std::string(6 * 4, '\0'));
       },
       {},
       {"t.bin: the binary array header for TRANSMIS. ALONG ROWS must give its 2 columns and 2 rows, got 3 "
        "columns and 2 rows"}},
      {"a value that a fixed field cannot hold",
       [](TestModel&) {},
       {{"m.dis", "# grid\n1 2 2 1 4 2\n0\nINTERNAL 1.0 (2F5.0) -1\n   10  x.x\n"}},
       {"m.dis:5: cannot read a value as a real number under F5.0 (format (2F5.0)), got \"  x.x\""}},

      // ---- messages given as they stand, then their place --------------------------------
      {"a file type the name file does not know, and no known type near it: the known types",
       [](TestModel& m) { m.nam_extra = "FOO 60 foo.txt\n"; },
       {},
       {" ILLEGAL FILE TYPE IN NAME FILE: FOO\n  at m.nam:10\n the known file types: LIST, BAS6, DATA, DATA(BINARY), "
        "DATAGLO, DATAGLO(BINARY), BCF6, WEL, DRN, "}},
      {"a file type with a letter too many: the nearest known type",
       [](TestModel& m) { m.nam_extra = "well 60 foo.txt\n"; },
       {},
       {" ILLEGAL FILE TYPE IN NAME FILE: WELL\n  at m.nam:10\n the nearest known file type: WEL\n"}},
      {"a file type with two letters swapped: the nearest known type",
       [](TestModel& m) { m.nam_extra = "PGC 60 foo.txt\n"; },
       {},
       {" ILLEGAL FILE TYPE IN NAME FILE: PGC\n  at m.nam:10\n the nearest known file type: PCG\n"}},
      {"a path with a blank, not quoted: cut at the blank",
       [](TestModel&) {},
       {{"m.nam", "LIST 7 m.lst\nBAS6 1 my model.bas\nDIS 2 m.dis\n"}},
       {"*** ERROR OPENING FILE \"my\" ON UNIT     1",
        " m.nam:2: No such file or directory\n the line holds words after the path \"my\": model.bas; a path ends at "
        "its first blank: if they are part of it, write the whole path between single quotes ('my model.bas')\n"}},
      {"a name file in another folder: paths are taken from the current folder",
       [](TestModel& m) {
         // Made before anything is put into it: mb.bas on the next line, and later model/m.nam
         // from the case's list of files.
         std::filesystem::create_directory(m.dir.path() / "model");
         // The name file calls this file plain mb.bas, and the run starts one folder up, so
         // opening it fails. It has to exist here all the same, because the message says that the
         // name file's folder holds it.
         m.dir.write("model/mb.bas", "FREE\nCONSTANT 1\n-999.0\nCONSTANT 5.0\n");
       },
       {{"model/m.nam", "LIST 7 m.lst\nBAS6 1 mb.bas\nDIS 2 m.dis\n"}},
       {"*** ERROR OPENING FILE \"mb.bas\" ON UNIT     1", " model/m.nam:2: No such file or directory\n",
        " the paths of the name file are taken from the current folder, ",
        ", not from the name file's folder, \"model\" (which holds \"model/mb.bas\"): run the program from the model's "
        "folder (cd model && pelagor m.nam)\n"},
       true,
       {"model/m.nam"}},
      {"a unit in the name file that is not a number",
       [](TestModel& m) { m.nam_extra = "DATA 6o foo.txt\n"; },
       {},
       {"FILE UNIT   99 : ERROR CONVERTING \"6o\" TO AN INTEGER IN LINE:", "  at m.nam:10\n"}},
      {"reservoirs of an unknown option",
       [](TestModel& m) { m.packages.push_back({"RES", "         1         0         4         0         0\n"}); },
       {},
       {" ILLEGAL OPTION CODE. SIMULATION ABORTING\n  at m.RES:1\n"}},
      {"flow and head boundaries of no time",
       [](TestModel& m) { m.packages.push_back({"FHB", "0 1 0 0 0 0 0\n"}); },
       {},
       {" SIMULATION ABORTING.  NOT ENOUGH TIMES SPECIFIED FOR FHB1 PACKAGE.\n  at m.FHB:1\n"}},

      // ---- output control: the words a line may say, and the nearest -------------------------
      {"an output-control word with two letters swapped",
       [](TestModel& m) { m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUGDET\n"; },
       {},
       {" ERROR READING OUTPUT CONTROL INPUT DATA:\n PRINT BUGDET", "  at m.oc:4\n a line of a time step's block is one "
        "of: PRINT HEAD, PRINT DRAWDOWN, PRINT BUDGET, SAVE HEAD, SAVE DRAWDOWN, SAVE BUDGET, SAVE IBOUND, PERIOD "
        "(each followed by its values or layers); the nearest: PRINT BUDGET\n"}},
      {"an output-control PERIOD line without its STEP: the form of a PERIOD line",
       [](TestModel& m) { m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STP 1\nSAVE HEAD\n"; },
       {},
       {"  at m.oc:2\n a PERIOD line is PERIOD, the stress period, STEP and the time step (DDREFERENCE after them "
        "optional): PERIOD 1 STEP 1\n"}},
      {"an output-control header word misspelt",
       [](TestModel& m) { m.oc = "HEAD SAVE UNT 30\nPERIOD 1 STEP 1\nSAVE HEAD\n"; },
       {},
       {"  at m.oc:1\n a line before the first PERIOD line is one of: HEAD PRINT FORMAT, HEAD SAVE FORMAT, HEAD SAVE "
        "UNIT, DRAWDOWN PRINT FORMAT, DRAWDOWN SAVE FORMAT, DRAWDOWN SAVE UNIT, IBOUND SAVE FORMAT, IBOUND SAVE UNIT, "
        "COMPACT BUDGET, PERIOD (each followed by its values or layers); the nearest: HEAD SAVE UNIT\n"}},

      // ---- solver storage: the line of the sizes, and what to give -----------------------------
      {"a direct solver's band width too small",
       direct_solver("1 0 0 1"),
       {},
       {" INSUFFICIENT MEMORY FOR DE4 SOLVER:\n MXBW MUST BE AT LEAST    2\n m.pcg:2: MXBW, the band width plus 1 (the "
        "fourth value of the line), is 1; give at least 2, or 0 to let the solver compute it from the grid\n"}},
      {"a direct solver's upper part left to it, its lower part too small: the 0 as the line gives it",
       direct_solver("1 0 1 0"),
       {},
       {" m.pcg:2: MXUP and MXLOW, the equations of the upper and lower parts (the second and third values of the "
        "line), are 0 (taken as 2) and 1; give at least 1 and 2, or 0 to let the solver compute them from the grid\n"}},
      {"a direct solver's upper and lower parts too small",
       direct_solver("1 1 1 0"),
       {},
       {" INSUFFICIENT MEMORY FOR DE4 SOLVER:\n MXUP MUST BE AT LEAST       1\n MXLOW MUST BE AT LEAST       2\n m.pcg:2: "
        "MXUP and MXLOW, the equations of the upper and lower parts (the second and third values of the line), are 1 "
        "and 1; give at least 1 and 2, or 0 to let the solver compute them from the grid\n"}},

      // ---- the name file as a whole ----------------------------------------------------------
      {"a solver type this build does not provide",
       [](TestModel&) {},
       {{"m.nam", "LIST 7 m.lst\nBAS6 1 m.bas\nDIS 2 m.dis\nBCF6 3 m.bcf\nGMG 4 m.pcg\nOC 5 m.oc\n"
                  "DATA(BINARY) 30 m.hds REPLACE\nDATA(BINARY) 40 m.cbc REPLACE\n"}},
       {" The GMG solver is not included in this version of PELAGOR\n"}},
      {"a flow model without a solver: stopped at input, naming the solver types",
       [](TestModel&) {},
       {{"m.nam", "LIST 7 m.lst\nBAS6 1 m.bas\nDIS 2 m.dis\nBCF6 3 m.bcf\nOC 5 m.oc\nDATA(BINARY) 30 m.hds REPLACE\n"
                  "DATA(BINARY) 40 m.cbc REPLACE\n"}},
       {"m.nam: a solver is needed: 3 active cells (IBOUND > 0) have heads to solve in the equations of BCF6; name a "
        "file of one of the solver types PCG, SIP, DE4 or ZRK (the Newton solver, with UPW) in the name file"}},

      // ---- files a run reads and writes ------------------------------------------------------
      {"heads saved onto the file of a list read through EXTERNAL",
       [](TestModel& m) {
         m.packages.push_back({"WEL", "1 0\n1\nEXTERNAL 50\n"});
         m.nam_extra = "DATA 50 w.txt\n";
         // A valid entry inside the grid, so nothing about the list itself can stop the run first.
         m.dir.write("w.txt", "1 1 1 -5.0\n");
         m.oc = "HEAD SAVE FORMAT (10G12.4)\nHEAD SAVE UNIT 50\nPERIOD 1 STEP 1\nSAVE HEAD\n";
       },
       {},
       {"m.oc:2: a file the run reads as input cannot take output: unit 50, file \"w.txt\" (m.nam:11), is read as the "
        "EXTERNAL unit of input (m.WEL:3) and written as HEADS saved with format (10G12.4) (m.oc:2)"}},
      {"a file named on an EXTERNAL record opened REPLACE",
       [](TestModel& m) {
         // The reading side of the conflict, at m.bcf:4. The message has to give this place as
         // well as the line of the name file that opens the unit.
         m.bcf = bcf_with_transmissivity("EXTERNAL 50 1.0 (FREE) -1\n");
         m.nam_extra = "DATA 50 t.txt REPLACE\n";
         // Four good values for the 2 by 2 grid: without the word REPLACE this would be an
         // ordinary input file.
         m.dir.write("t.txt", "100 100\n100 100\n");
       },
       {},
       {"m.nam:10: a file that an input reads through EXTERNAL may not be opened REPLACE, which empties it, got "
        "unit 50 of file \"t.txt\", read through EXTERNAL at m.bcf:4"}},

      // ---- the grid ------------------------------------------------------------------------
      {"a cell count beyond 64 bits",
       [](TestModel&) {},
       {{"m.dis", "# grid\n2147483647 2147483647 2147483647 1 4 2\n"}},
       {"m.dis:2: the grid of 2147483647 columns, 2147483647 rows and 2147483647 layers has "
        "9903520300447984150353281023 cells, more than the 2147483647 a model can hold"}},
  };
  return table;
}

// The files of a case's model: the base model broken by its setup, with its
// files replaced.
void write_case(const BadInput& c, TestModel& m) {
  // The order of the steps in this function matters. The setup overrides members of the base
  // model, writing the files turns the members into text, and the replacements then overwrite that
  // text. Writing the files last would undo every replacement.
  base_model(m);
  c.setup(m);
  m.write_files();
  // A name that the model also writes, such as m.dis, is overwritten whole. A new name, such as
  // model/m.nam, is simply added next to the model's files.
  for (const auto& [file, text] : c.files) m.dir.write(file, text);
}

// Runs each case with the two streams kept apart, so that a text missing from one of them shows
// up. The whole message must stand on standard error and again in the listing, as a user may have
// just one of the two at hand.
TEST(InputErrors, EachStopNamesTheFileTheLineAndTheValue) {
  for (const BadInput& c : cases()) {
    // Adds the case's name to any failure reported within this turn of the loop. Without it, a
    // failed check would give a line of this test but not which row of the table broke.
    SCOPED_TRACE(c.name);
    if (!c.applies) continue;
    // A new model and folder for each case, so no side file or output of an earlier case can be
    // picked up by a later one.
    TestModel m;
    write_case(c, m);
    // The program is started in the model's folder, and relative paths in the arguments and in the
    // name file are resolved there.
    const test::RunResult r = test::run_pelagor(m.dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Read after the run has ended. The listing must therefore exist even when the stop comes
    // while the name file is still being read, as in the cases of an unknown file type.
    const std::string listing = m.listing();
    for (const std::string& e : c.expect) {
      EXPECT_TRUE(contains(r.err, e)) << "standard error lacks: " << e << "\n" << r.err;
      EXPECT_TRUE(contains(listing, e)) << "the listing lacks: " << e << "\n" << listing;
    }
    // Empty for most cases. Both places are checked, since a wrong hint could be written to one
    // and not the other.
    for (const std::string& e : c.absent) {
      EXPECT_FALSE(contains(r.err, e)) << "standard error holds: " << e << "\n" << r.err;
      EXPECT_FALSE(contains(listing, e)) << "the listing holds: " << e << "\n" << listing;
    }
    // The stop also has to tell the reader where the full listing is. A case that replaces the
    // name file must keep m.lst as its listing file for this to hold.
    EXPECT_TRUE(contains(r.err, "See the listing file: m.lst")) << r.err;
    // Standard output is where a good run reports its normal end, so a stop that still printed
    // this would look like success there.
    EXPECT_FALSE(contains(r.out, "Normal termination")) << r.out;
  }
}

// Standard output and standard error sent to one file, as on a terminal
// where both are the screen (a plain terminal, `script`, a terminal
// multiplexer): every text of a stop stands there once.
TEST(InputErrors, EachStopStandsOnceWhereBothStreamsAreOneScreen) {
  for (const BadInput& c : cases()) {
    SCOPED_TRACE(c.name);
    if (!c.applies) continue;
    TestModel m;
    write_case(c, m);
    // Changing into the folder first lets the program, its relative paths and screen.txt all work
    // from there. The single quotes keep a path with blanks in one piece for the shell.
    std::string cmd = "cd '" + m.dir.path().string() + "' && '" + PELAGOR_EXE + "'";
    for (const std::string& a : c.args) cmd += " '" + a + "'";
    // The order counts: standard output is sent to the file first and standard error is then
    // joined to it. The other way round, standard error would stay on the test's own stream. Input
    // from /dev/null ends at once, so a read from the keyboard cannot hang the test.
    cmd += " > screen.txt 2>&1 < /dev/null";
    // Returns a wait status and not the exit code itself, hence the two macros that take it apart
    // below.
    const int rc = std::system(cmd.c_str());
    // The exit code means something only if the shell ended normally, so this is an ASSERT. A
    // failure here ends the whole test, including the cases not yet run.
    ASSERT_TRUE(WIFEXITED(rc));
    // Checked against the program's own constant, where the first test asks for the plain number
    // 1. Together they pin the value that scripts see.
    EXPECT_EQ(WEXITSTATUS(rc), kExitInputError);
    const std::string screen = m.dir.read("screen.txt");
    // each line of each text (a text's first line may stand alone on the
    // screen, written there before the rest)
    for (const std::string& e : c.expect)
      for (const std::string& part : test::lines_of(e)) {
        // An expected text that holds an empty line gives an empty part. Searching for an empty
        // string succeeds at every position, so it would be counted once for each character of the
        // screen.
        if (part.find_first_not_of(' ') == std::string::npos) continue;
        std::size_t n = 0;
        // Moving on by one character after each hit also counts matches that overlap.
        for (std::size_t at = screen.find(part); at != std::string::npos; at = screen.find(part, at + 1)) ++n;
        // A count of 0 means the line never reached the screen; 2 is what comes out when the same
        // text is written to both streams.
        EXPECT_EQ(n, 1u) << "on the screen " << n << " times: " << part << "\n" << screen;
      }
    EXPECT_TRUE(contains(screen, "See the listing file: m.lst")) << screen;
  }
}

// Heads or drawdown asked for with no save unit: a warning in the listing and
// on the screen, once, and the run goes on to its normal end.
TEST(InputErrors, SavesWithoutAUnitAreWarnedOfAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::string oc;
    // The text after " WARNING: ", which the checks below put in front of it.
    std::string warning;
  } cases[] = {
      {"heads, word form", "PERIOD 1 STEP 1\nSAVE HEAD\nPRINT BUDGET\n",
       "m.oc:2: output control asks to save heads, but no head save unit (HEAD SAVE UNIT) is given; no heads will "
       "be saved"},
      {"drawdown, word form", "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE DRAWDOWN\nSAVE HEAD\n",
       "m.oc:3: output control asks to save drawdown, but no drawdown save unit (DRAWDOWN SAVE UNIT) is given; no "
       "drawdown will be saved"},
      {"heads, numeric form", "0 0 0 0\n0 1 0 0\n0 0 1 0\n-1 1 0 0\n",
       "m.oc:3: output control asks to save heads, but no head save unit (HEAD SAVE UNIT) is given; no heads will "
       "be saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel m;
    base_model(m);
    m.periods = {{1.0, 2, 1.0, true}};
    m.oc = c.oc;
    // This call writes the model's files as well as running the program, so there is no separate
    // writing step as in the stop tests.
    const test::RunResult r = m.run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string listing = m.listing();
    EXPECT_TRUE(contains(listing, " WARNING: " + c.warning)) << listing;
    // Warnings go to standard output, unlike the text of a stop, which goes to standard error.
    EXPECT_TRUE(contains(r.out, " WARNING: " + c.warning)) << r.out;
    // once a run, though both steps ask
    EXPECT_EQ(listing.find("WARNING: "), listing.rfind("WARNING: ")) << listing;
    EXPECT_TRUE(contains(r.out, "Normal termination")) << r.out;
  }
}

// Input that the run takes as it stands, though it is likely not what was
// meant: a warning naming the line, in the listing and on the screen, and
// the run goes on to its normal end with what the input says.
TEST(InputErrors, WarningsNameTheLineAndTheRunGoesOn) {
  // Unlike the table of stops, a case here has no list of replaced files: everything is done
  // through the setup, because run() writes the files from the model's members.
  struct Case {
    const char* name;
    std::function<void(TestModel&)> setup;
    std::string warning;
    // Left empty where the warning alone is the point; the loop tests for that before the call, as
    // calling an empty std::function throws. It reads the run's output through the model, so it
    // has to be called while the model's folder still exists.
    std::function<void(const TestModel&)> check = nullptr;  // what the run made of it
  } cases[] = {
      {"a block for a step past the last of the last period: never applied",
       [](TestModel& m) { m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 2\nSAVE HEAD\n"; },
       "m.oc:2: output control names PERIOD 1 STEP 2, a time step the run does not have (the last time step of "
       "stress period 1 is STEP 1); no time step of the run follows it, so its output is never made",
       [](const TestModel& m) { EXPECT_TRUE(m.heads().empty()); }},
      {"a block for a step past the last of its period: applied at the next period's first step",
       [](TestModel& m) {
         // Two periods of one step each. Period 1 has no step 2, so the block waits for the next
         // step of the run, which is period 2, step 1.
         m.periods = {{1.0, 1, 1.0, true}, {1.0, 1, 1.0, true}};
         m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 2\nSAVE HEAD\n";
       },
       "m.oc:2: output control names PERIOD 1 STEP 2, a time step the run does not have (the last time step of "
       "stress period 1 is STEP 1); its output comes at stress period 2, time step 1 instead",
       [](const TestModel& m) {
         const auto h = m.heads();
         // Stops the check when the count is wrong, so that h[0] is not read from an empty list.
         // In a lambda an ASSERT leaves just the lambda, and the loop goes on with the next case.
         ASSERT_EQ(h.size(), 1u);
         // The saved record must carry the step at which it was really made, period 2 and step 1,
         // and not the period 1, step 2 that the input named.
         EXPECT_EQ(h[0].kper, 2);
         EXPECT_EQ(h[0].kstp, 1);
       }},
      {"a later block for a period past the last",
       [](TestModel& m) { m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPERIOD 3 STEP 1\nSAVE HEAD\n"; },
       "m.oc:4: output control names PERIOD 3 STEP 1, a time step the run does not have (the run has 1 stress "
       "period); no time step of the run follows it, so its output is never made",
       [](const TestModel& m) { EXPECT_EQ(m.heads().size(), 1u); }},
      // (the step after the largest period was its successor, past the range)
      {"a first block for the largest period an integer holds",
       [](TestModel& m) { m.oc = "HEAD SAVE UNIT 30\nPERIOD 2147483647 STEP 1\nSAVE HEAD\n"; },
       "m.oc:2: output control names PERIOD 2147483647 STEP 1, a time step the run does not have (the run has 1 "
       "stress period); no time step of the run follows it, so its output is never made",
       [](const TestModel& m) { EXPECT_TRUE(m.heads().empty()); }},
      {"a later block for the largest period an integer holds",
       [](TestModel& m) {
         // 2147483647 is the largest 32-bit signed integer, so adding 1 to the period would
         // overflow. The first block is valid and must still be carried out, which is why the
         // check expects one set of heads.
         m.oc = "HEAD SAVE UNIT 30\nPERIOD 1 STEP 1\nSAVE HEAD\nPERIOD 2147483647 STEP 1\nSAVE HEAD\n";
       },
       "m.oc:4: output control names PERIOD 2147483647 STEP 1, a time step the run does not have (the run has 1 "
       "stress period); no time step of the run follows it, so its output is never made",
       [](const TestModel& m) { EXPECT_EQ(m.heads().size(), 1u); }},
      {"heads saved on the budget unit",
       [](TestModel& m) { m.oc = "HEAD SAVE UNIT 40\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\n"; },
       "m.oc:1: output control saves heads on unit 40, the cell-by-cell budget unit of BCF6 (m.bcf:1): head records "
       "and budget records are mixed in one file; give heads a DATA(BINARY) file of their own (HEAD SAVE UNIT)"},
      {"drawdown saved on the budget unit",
       [](TestModel& m) { m.oc = "HEAD SAVE UNIT 30\nDRAWDOWN SAVE UNIT 40\nPERIOD 1 STEP 1\nSAVE DRAWDOWN\n"; },
       "m.oc:2: output control saves drawdown on unit 40, the cell-by-cell budget unit of BCF6 (m.bcf:1): drawdown "
       "records and budget records are mixed in one file; give drawdown a DATA(BINARY) file of their own (DRAWDOWN "
       "SAVE UNIT)"},
      {"heads saved on SFR's leakage unit",
       [](TestModel& m) {
         m.packages.push_back({"SFR", "1 1 0 0 1.0 0.0001 50 -51\n1 1 1 1 1 100.0\n1 0 0\n1 0 0 0 0.0 0 0 0\n"
                                      "0.01 1 9 5 1\n0.01 1 9 5 1\n"});
         // Both units have to be open for the run to reach its normal end, though the warning
         // concerns just one of them.
         m.nam_extra = "DATA(BINARY) 50 m.sfc\nDATA(BINARY) 51 m.sfo\n";
         // Heads and budget are saved in the same step, so records of both kinds really do land in
         // the file on unit 50.
         m.oc = "HEAD SAVE UNIT 50\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\n";
       },
       "m.oc:1: output control saves heads on unit 50, the cell-by-cell budget unit of SFR (m.SFR:1): head records "
       "and budget records are mixed in one file; give heads a DATA(BINARY) file of their own (HEAD SAVE UNIT)"},
      {"drawdown saved on SFR's streamflow-out unit",
       [](TestModel& m) {
         // The same stream input as in the case before; here it is the second unit, given as -51,
         // that has to be recognised as 51.
         m.packages.push_back({"SFR", "1 1 0 0 1.0 0.0001 50 -51\n1 1 1 1 1 100.0\n1 0 0\n1 0 0 0 0.0 0 0 0\n"
                                      "0.01 1 9 5 1\n0.01 1 9 5 1\n"});
         m.nam_extra = "DATA(BINARY) 50 m.sfc\nDATA(BINARY) 51 m.sfo\n";
         // Heads go to their own unit 30, so drawdown on unit 51 is the one thing to warn of. A
         // second warning would fail the check that the listing holds just one.
         m.oc = "HEAD SAVE UNIT 30\nDRAWDOWN SAVE UNIT 51\nPERIOD 1 STEP 1\nSAVE DRAWDOWN\nSAVE BUDGET\n";
       },
       "m.oc:2: output control saves drawdown on unit 51, the cell-by-cell budget unit of SFR (m.SFR:1): drawdown "
       "records and budget records are mixed in one file; give drawdown a DATA(BINARY) file of their own (DRAWDOWN "
       "SAVE UNIT)"},
      {"heads saved on SWR's budget unit",
       [](TestModel& m) {
         test::SwrInput in;
         // The third value, 50, is the budget unit that the warning reports at m.SWR:2.
         in.d1a = "3 0 50 0 0 0 0 0 0";
         // Drops the base model's 2 by 2 grid for the default one before swr_model is applied to
         // the model.
         m.grid = test::SimpleGrid{};
         test::swr_model(m, in);
         m.nam_extra = "DATA(BINARY) 50 m.swc\n";
         m.oc = "HEAD SAVE UNIT 50\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\n";
       },
       "m.oc:1: output control saves heads on unit 50, the cell-by-cell budget unit of SWR (m.SWR:2): head records "
       "and budget records are mixed in one file; give heads a DATA(BINARY) file of their own (HEAD SAVE UNIT)"},
      {"heads saved on HUF2's unit of flows in hydrogeologic units",
       [](TestModel& m) {
         // The last argument is the unit for the flows in hydrogeologic units, the same 50 that
         // the heads are given below.
         test::huf_two_units(m, false, 0, 50);
         m.nam_extra = "DATA(BINARY) 50 m.hff\n";
         // Step 2 must exist in the model that huf_two_units builds. Otherwise the warning about a
         // missing time step would be added, and the check for a single warning would fail.
         m.oc = "HEAD SAVE UNIT 50\nPERIOD 1 STEP 2\nSAVE HEAD\nSAVE BUDGET\n";
       },
       "m.oc:1: output control saves heads on unit 50, the cell-by-cell budget unit of HUF2 (m.bcf:1): head records "
       "and budget records are mixed in one file; give heads a DATA(BINARY) file of their own (HEAD SAVE UNIT)"},
      {"heads saved on VOV2's budget unit",
       [](TestModel& m) {
         // Two layers of one row and six columns, top 0 and bottoms -10 and -20. That makes 12
         // cells, so the boundary array and the starting heads must hold 12 values each.
         m.grid = {2, 1, 6, 10.0, 10.0, 0.0, {-10.0, -20.0}};
         // Layer 1 first, then layer 2: the first cell of each layer has a constant head and the
         // other five are solved.
         m.ibound = {-1, 1, 1, 1, 1, 1, -1, 1, 1, 1, 1, 1};
         m.vcont = 0.01;
         m.strt.assign(12, 0.0);
         m.packages = {{"VOV2", "# seawater\n1 1 1 31 41 61\n2 999 2\n20 50 1 1.0E-6 1.0E-5 1.0 1 1.0\n"
                                "0.2 0.2 0.1 0.1\nINTERNAL 1.0 (FREE) -1\n0.0 0.025\n"
                                "INTERNAL 1.0 (FREE) -1\n-9 -8 -7 -6 -5 -4\nCONSTANT -10.0\n"
                                "CONSTANT 0.2\nCONSTANT 0.2\nINTERNAL 1 (FREE) -1\n2 0 0 0 0 0\nCONSTANT 2\nZ1 1 1 3\n"}};
         m.nam_extra = "DATA(BINARY) 31 m.zta\nDATA(BINARY) 41 m.swb\nDATA 61 m.zob\n";
         m.oc = "HEAD SAVE UNIT 41\nPERIOD 1 STEP 1\nSAVE HEAD\nSAVE BUDGET\n";
       },
       "m.oc:1: output control saves heads on unit 41, the cell-by-cell budget unit of VOV2 (m.VOV2:2): head records "
       "and budget records are mixed in one file; give heads a DATA(BINARY) file of their own (HEAD SAVE UNIT)"},
      {"an output path with a blank, not quoted: the file made is the path cut at the blank",
       [](TestModel& m) { m.nam_extra = "DATA(BINARY) 50 out put.bin REPLACE\n"; },
       "m.nam:10: the line holds words after the path \"out\": put.bin; a path ends at its first blank, so the file "
       "opened is \"out\": if they are part of its path, write the whole path between single quotes ('out put.bin')",
       [](const TestModel& m) { EXPECT_TRUE(m.dir.exists("out")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel m;
    base_model(m);
    // Applied after the base model, so a setup has to mention just what differs from it.
    c.setup(m);
    const test::RunResult r = m.run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string listing = m.listing();
    EXPECT_TRUE(contains(listing, " WARNING: " + c.warning)) << listing;
    EXPECT_TRUE(contains(r.out, " WARNING: " + c.warning)) << r.out;
    // Equal positions mean at most one warning, whatever its text, so a setup must not give rise
    // to any other. If there were none at all, both searches would fail alike and still be equal;
    // the checks above rule that out.
    EXPECT_EQ(listing.find("WARNING: "), listing.rfind("WARNING: ")) << listing;  // once
    EXPECT_TRUE(contains(r.out, "Normal termination")) << r.out;
    // Runs last, once the run is known to have ended, and looks at the files it left: the saved
    // heads, or the output file opened under the cut path.
    if (c.check) c.check(m);
  }
}

// Output control that saves heads on a unit warns of nothing.
TEST(InputErrors, SavesOnAUnitAreNotWarnedOf) {
  TestModel m;
  base_model(m);
  // The base model as it is, with its own output control. This is the counterpart of the tests
  // above: they show that warnings come, this one that a sound model brings none.
  const test::RunResult r = m.run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Searches for the bare word, without the colon or the leading blank, so a warning in any other
  // form would be caught too.
  EXPECT_FALSE(contains(m.listing(), "WARNING")) << m.listing();
  EXPECT_FALSE(contains(r.out, "WARNING")) << r.out;
}

}  // namespace
}  // namespace pel
