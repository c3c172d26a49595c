// No run writes onto a file it reads: output named on a unit that the run
// reads as input (an array or list read through EXTERNAL, in any period, a
// surface-water series or stage file, the delay beds' restart records) stops
// the run before any byte reaches that file, with a message naming the file,
// its name-file line and both uses; every file there before the run is as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/model.h"
#include "support/run.h"
#include "swr_fixture.h"

namespace pel::test {
namespace {

// Every file of the model's folder and its bytes.
std::map<std::string, std::string> files_of(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path().string());
  return files;
}

// One layer of 2 x 3 cells, the first held at 0, the rest starting at 1,
// transient periods of one step each.
void small_model(TestModel& m, int periods) {
  m.grid = {1, 2, 3, 10.0, 10.0, 10.0, {0.0}};
  m.ibound = {-1, 1, 1, 1, 1, 1};
  m.strt = {0.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  m.periods.assign(static_cast<std::size_t>(periods), {1.0, 1, 1.0, false});
}

// The model of the delay beds' tests: two cells of one column, the upper
// held at 0, the lower starting at 10, under one system of delay beds whose
// restart records are read from unit 53 (m.rst) and saved on `save`, its
// budget unit `budget`.
void sub_restart_model(TestModel& m, int save, int budget) {
  m.grid = {2, 1, 1, 10.0, 10.0, 20.0, {-20.0, -40.0}};
  m.ibound = {-1, 1};
  m.strt = {0.0, 10.0};
  m.T = 1e6;
  m.S = 1e-6;
  m.periods = {{1.0, 1, 1.0, false}};
  m.packages = {{"SUB", "# delay beds\n" + std::to_string(budget) + " 0 0 1 1 4 0.0 1.0 0 " + std::to_string(save) +
                            " 53\n1\n" + constant_array(1.0) + "0.001 0.0001 0.001\n" + constant_array(0.0) +
                            constant_array(2.0) + "CONSTANT 1\n"}};
  m.nam_extra = "DATA(BINARY) 53 m.rst\n";
  m.dir.write("m.rst", std::string("\x04\x00\x00\x00restart records of an earlier run", 37));
}

// The surface-water model of swr_model with dataset 1A `d1a` (its units),
// the options `options` and one tabular item (a dataset 4D line) `item`,
// read from `file` of the name-file line `entry`, holding `bytes`.
void swr_tab_model(TestModel& m, const std::string& d1a, const std::string& options, const std::string& item,
                   const std::string& entry, const std::string& file, const std::string& bytes) {
  SwrInput in;
  in.d1a = d1a + " SWROPTIONS";
  in.options = "USE_TABFILES\n" + options + "END\n";
  in.after4b = "# 4C\n1\n" + item;
  swr_model(m, in);
  m.nam_extra = entry;
  m.dir.write(file, bytes);
}

// Recharge given in the first period and, in the second, read through the
// control record `record` from unit 50 (`entry`, holding `bytes` in `file`),
// onto which output control saves (`oc`) in the first period.
void later_recharge_model(TestModel& m, const std::string& record, const std::string& entry, const std::string& file,
                          const std::string& bytes, const std::string& oc) {
  small_model(m, 2);
  m.packages = {{"RCH", "3 0\n1\nCONSTANT 0.001\n1\n" + record + "\n"}};
  m.nam_extra = entry;
  m.dir.write(file, bytes);
  m.oc = oc;
}

// The recharge input of later_recharge_model behind comment lines, so that
// the control record of the second period starts at byte `at` of the file
// (the inputs are looked over in blocks of 256 KiB: at, around and just past
// the start of one), its line 6 past the comment lines.
std::string recharge_from(const std::string& record, std::size_t at) {
  const std::string head = "3 0\n1\nCONSTANT 0.001\n1\n";
  std::string text;
  while (text.size() + head.size() + 200 < at) text += "# " + std::string(97, 'c') + "\n";
  text += "#" + std::string(at - head.size() - text.size() - 2, 'c') + "\n";
  return text + head + record + "\n";
}

const std::string kDrawdownOn50 =
    "DRAWDOWN SAVE FORMAT (10G12.4)\nDRAWDOWN SAVE UNIT 50\nPERIOD 1 STEP 1\nSAVE DRAWDOWN\n";

// The surface-water model of swr_model over two periods, its direct runoff
// read from runoff.txt (unit 60): nothing in the first period, in the
// second a map, a multiplier and values read through the control record
// `record` from r.txt (unit 50), onto which drawdown is saved in the first.
void later_runoff_model(TestModel& m, const std::string& record) {
  SwrInput in;
  in.d1a += " SWROPTIONS";
  in.options = "USE_DIRECT_RUNOFF 60\nEND\n";
  in.periods += in.periods;
  swr_model(m, in);
  m.periods = {{10.0, 1, 1.0, true}, {10.0, 1, 1.0, true}};
  m.nam_extra = "DATA 60 runoff.txt\nDATA 50 r.txt\n";
  m.dir.write("runoff.txt", "# direct runoff\n0\n1 1 1 1\nCONSTANT 1\nCONSTANT 0.5\n" + record + "\n");
  m.dir.write("r.txt", "0.0002 0.0002 0.0002\n");
  m.oc = kDrawdownOn50;
}

struct Case {
  const char* name;
  std::function<void(TestModel&)> setup;
  std::vector<std::string> expect;  // on the screen and in the listing
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"an array read through EXTERNAL only in the second period, drawdown saved in the first",
       [](TestModel& m) {
         later_recharge_model(m, "EXTERNAL 50 1.0 (FREE) -1", "DATA 50 r.txt\n", "r.txt",
                              "0.002 0.002 0.002\n0.002 0.002 0.002\n", kDrawdownOn50);
       },
       {"m.oc:2: a file the run reads as input cannot take output: unit 50, file \"r.txt\" (m.nam:11), is read as "
        "the EXTERNAL unit of input (m.RCH:5) and written as DRAWDOWN saved with format (10G12.4) (m.oc:2)"}},
      {"an array whose control record in fixed columns names its unit only in the second period",
       [](TestModel& m) {
         later_recharge_model(m, "        50       1.0(FREE)                      -1", "DATA 50 r.txt\n", "r.txt",
                              "0.002 0.002 0.002\n0.002 0.002 0.002\n", kDrawdownOn50);
       },
       {"m.oc:2: a file the run reads as input cannot take output: unit 50, file \"r.txt\" (m.nam:11), is read as "
        "the unit of an array control record (m.RCH:5) and written as DRAWDOWN saved with format (10G12.4) "
        "(m.oc:2)"}},
      {"a binary array whose control record in fixed columns names its unit only in the second period",
       [](TestModel& m) {
         later_recharge_model(m, "       -50       1.0                            -1", "DATA(BINARY) 50 r.bin\n",
                              "r.bin", std::string(64, '\x01'), "HEAD SAVE UNIT 50\nPERIOD 1 STEP 1\nSAVE HEAD\n");
       },
       {"is read as the unit of an array control record (m.RCH:5) and written as"}},
      {"a list read through EXTERNAL from a path with a blank, drawdown saved onto it",
       [](TestModel& m) {
         small_model(m, 1);
         m.packages = {{"WEL", "1 0\n1\nEXTERNAL 50\n"}};
         m.nam_extra = "DATA 50 'my wells.txt'\n";
         m.dir.write("my wells.txt", "1 2 2 -5.0\n");
         m.oc = "DRAWDOWN SAVE FORMAT (10G12.4)\nDRAWDOWN SAVE UNIT 50\nPERIOD 1 STEP 1\nSAVE DRAWDOWN\n";
       },
       {"unit 50, file \"my wells.txt\" (m.nam:11), is read as the EXTERNAL unit of input (m.WEL:3) and written as "
        "DRAWDOWN saved with format (10G12.4) (m.oc:2)"}},
      {"a surface-water rain series and the routing steps saved onto it",
       [](TestModel& m) {
         swr_tab_model(m, "3 0 0 0 0 0 0 0 0", "SAVE_SWRDT 20\n", "1 RAIN 20 INTERPOLATE ALL\n", "DATA 20 rain.txt\n",
                       "rain.txt", "0 0.001\n20 0.001\n");
       },
       {"m.SWR:18: a file the run reads as input cannot take output: unit 20, file \"rain.txt\" (m.nam:11), is read as "
        "SWR tabular file (m.SWR:18) and written as SWR option SAVE_SWRDT: the sub-step-length file (m.SWR:4)"}},
      {"a rain series named REPLACE in the name file",
       [](TestModel& m) {
         swr_tab_model(m, "3 0 0 0 0 0 0 0 0", "", "1 RAIN 20 INTERPOLATE ALL\n", "DATA 20 rain.txt REPLACE\n",
                       "rain.txt", "0 0.001\n20 0.001\n");
       },
       {"unit 20, file \"rain.txt\" (m.nam:11), is read as SWR tabular file (m.SWR:17) and written as the status "
        "REPLACE of its entry, which empties it"}},
      {"a text stage file of an earlier run and the convergence history saved onto it",
       [](TestModel& m) {
         swr_tab_model(m, "3 0 0 0 0 0 0 0 0", "SAVE_CONVERGENCE_HISTORY 36\n", "1 SWRSTAGE 36 NONE ALL\n",
                       "DATA 36 old.txt\n", "old.txt",
                       "TOTIME,SWRDT,KPER,KSTP,KSWR,S1,S2,S3\n0.5 0.5 1 1 1 1.0 2.0 3.0\n");
       },
       {"unit 36, file \"old.txt\" (m.nam:11), is read as SWR stage file (m.SWR:18) and written as SWR option "
        "SAVE_CONVERGENCE_HISTORY: the convergence-history file (m.SWR:4)"}},
      {"a binary stage file of an earlier run and the stages saved onto it (ISWRPSTG -35)",
       [](TestModel& m) {
         swr_tab_model(m, "3 0 0 0 -35 0 0 0 0", "", "1 SWRSTAGE -35 INTERPOLATE 2 3 1\n", "DATA(BINARY) 35 old.stg\n",
                       "old.stg", std::string("\x03\x00\x00\x00 stages of an earlier run", 28));
       },
       {"unit 35, file \"old.stg\" (m.nam:11), is read as SWR stage file (m.SWR:",
        "and written as SWR dataset 1A: the stage file ISWRPSTG (m.SWR:2)"}},
      {"an array of the direct-runoff file read through EXTERNAL only in the second period, drawdown saved in "
       "the first",
       [](TestModel& m) { later_runoff_model(m, "EXTERNAL 50 1.0 (FREE) -1"); },
       {"m.oc:2: a file the run reads as input cannot take output: unit 50, file \"r.txt\" (m.nam:12), is read as "
        "the EXTERNAL unit of input (runoff.txt:6) and written as DRAWDOWN saved with format (10G12.4) (m.oc:2)"}},
      {"an array of the direct-runoff file read through OPEN/CLOSE only in the second period, drawdown saved "
       "onto that file in the first",
       [](TestModel& m) { later_runoff_model(m, "OPEN/CLOSE r.txt 1.0 (FREE) -1"); },
       {"m.nam:12: a file that an input reads may not be opened for writing, got \"r.txt\", read through "
        "OPEN/CLOSE at runoff.txt:6"}},
      {"the direct-runoff file, read in every period, and the routing steps saved onto it",
       [](TestModel& m) {
         later_runoff_model(m, "CONSTANT 2.0E-4");
         SwrInput in;
         in.d1a += " SWROPTIONS";
         in.options = "USE_DIRECT_RUNOFF 60\nSAVE_SWRDT 60\nEND\n";
         in.periods += in.periods;
         m.packages = {{"SWR", in.text()}};
       },
       {"a file the run reads as input cannot take output: unit 60, file \"runoff.txt\" (m.nam:11), is read as SWR "
        "direct-runoff file"}},
      {"a gage header written while the input is read, onto a rain series read after it",
       [](TestModel& m) {
         swr_tab_model(m, "3 0 0 0 0 0 0 0 0", "", "1 RAIN 20 INTERPOLATE ALL\n", "DATA 20 rain.txt\n", "rain.txt",
                       "0 0.001\n20 0.001\n");
         m.packages.insert(m.packages.begin(),
                           {"UZF", "# uzf\n1 1 0 0 0 0 2 20 1 1.0\n" + constant_array(1) + constant_array(0.5) +
                                       constant_array(3.5) + constant_array(0.3) + "-20\n0\n" + constant_array(0.5)});
       },
       {"m.SWR:17: a file the run reads as input cannot take output: unit 20, file \"rain.txt\" (m.nam:12), is read as "
        "SWR tabular file (m.SWR:17) and written as UZF: the unit of gage record 1 (m.UZF:7)"}},
      {"a link file named after a file of an earlier run that the name file opens REPLACE",
       [](TestModel& m) {
         small_model(m, 1);
         m.packages = {{"LMT6", "OUTPUT_FILE_NAME out.bin\nOUTPUT_FILE_FORMAT UNFORMATTED\n"}};
         m.nam_extra = "DATA(BINARY) 60 out.bin REPLACE\n";
         m.dir.write("out.bin", "heads of an earlier run\n");
       },
       {"LMT6: the link file 'out.bin' is already open on unit 60 (out.bin)"}},
      {"the link file of an earlier run, on a unit the link package opens, read by an array of the second period",
       [](TestModel& m) {
         later_recharge_model(m, "EXTERNAL 333 1.0 (BINARY) -1", "", "link.ftl", "link records of an earlier run\n",
                              "PERIOD 1 STEP 1\nPRINT BUDGET\n");
         m.packages.push_back({"LMT6", "OUTPUT_FILE_NAME link.ftl\nOUTPUT_FILE_FORMAT UNFORMATTED\n"});
       },
       {"a file the run reads as input cannot take output: unit 333, file \"link.ftl\"",
        "is read as the EXTERNAL unit of input (m.RCH:5)"}},
      {"an EXTERNAL record that starts a block of the input, deep in a file of megabytes",
       [](TestModel& m) {
         later_recharge_model(m, "", "DATA 50 r.txt\n", "r.txt", "0.002 0.002 0.002\n0.002 0.002 0.002\n",
                              kDrawdownOn50);
         m.packages = {{"RCH", recharge_from("EXTERNAL 50 1.0 (FREE) -1", std::size_t(2) << 20)}};
       },
       {"is read as the EXTERNAL unit of input (m.RCH:20976) and written as DRAWDOWN"}},
      {"a control record in fixed columns across the start of a block",
       [](TestModel& m) {
         later_recharge_model(m, "", "DATA 50 r.txt\n", "r.txt", "0.002 0.002 0.002\n0.002 0.002 0.002\n",
                              kDrawdownOn50);
         m.packages = {{"RCH", recharge_from("        50       1.0(FREE)                      -1",
                                             (std::size_t(1) << 20) - 5)}};
       },
       {"is read as the unit of an array control record (m.RCH:10490) and written as DRAWDOWN"}},
      {"an OPEN/CLOSE record just past the start of a block",
       [](TestModel& m) {
         later_recharge_model(m, "", "DATA 50 r.txt\n", "r.txt", "0.002 0.002 0.002\n0.002 0.002 0.002\n",
                              kDrawdownOn50);
         m.packages = {{"RCH", recharge_from("OPEN/CLOSE r.txt 1.0 (FREE) -1", (std::size_t(3) << 20) + 1)}};
       },
       {"m.nam:11: a file that an input reads may not be opened for writing, got \"r.txt\", read through "
        "OPEN/CLOSE at m.RCH:31462"}},
      {"the delay beds' restart records read and saved on one unit",
       [](TestModel& m) { sub_restart_model(m, 53, 0); },
       {"m.SUB:2: a file the run reads as input cannot take output: unit 53, file \"m.rst\" (m.nam:11), is read as "
        "SUB unit of the delay-bed restart records to read (m.SUB:2) and written as SUB unit for saving the delay-bed "
        "restart records (m.SUB:2)"}},
      {"the delay beds' budget unit on the restart records read",
       [](TestModel& m) { sub_restart_model(m, 0, 53); },
       {"is read as SUB unit of the delay-bed restart records to read (m.SUB:2) and written as SUB cell-by-cell "
        "budget unit (m.SUB:2)"}},
  };
  return table;
}

TEST(Overwrite, OutputOntoAFileTheRunReadsStopsBeforeAnyByteIsWritten) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TestModel m;
    c.setup(m);
    m.write_files();
    const std::map<std::string, std::string> before = files_of(m.dir);
    const RunResult r = run_pelagor(m.dir.path(), {"m.nam"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string listing = m.listing();
    for (const std::string& e : c.expect) {
      EXPECT_TRUE(contains(r.err, e)) << "standard error lacks: " << e << "\n" << r.err;
      EXPECT_TRUE(contains(listing, e)) << "the listing lacks: " << e << "\n" << listing;
    }
    EXPECT_FALSE(contains(r.out, "Normal termination")) << r.out;
    const std::map<std::string, std::string> after = files_of(m.dir);
    for (const auto& [name, bytes] : before) {
      if (name == "m.lst") continue;
      const auto it = after.find(name);
      ASSERT_NE(it, after.end()) << name << " is gone";
      EXPECT_EQ(it->second, bytes) << name << " was changed by the run";
    }
  }
}

}  // namespace
}  // namespace pel::test
