#include "support/inproc.h"

#include <algorithm>
#include <iostream>

#include "basic/global.h"
#include "basic/namefile.h"
#include "util/words.h"

namespace pel::test {

void InProcessTest::SetUp() { units().close_all(); }

void InProcessTest::TearDown() {
  if (HasFailure() && !listing_name_.empty()) std::cerr << "---- listing:\n" << listing() << "----\n";
  units().close_all();
  units().set_listing_unit(0);
}

void InProcessTest::open_input(int unit, const std::string& name, const std::string& bytes, FileForm form) {
  dir.write(name, bytes);
  const OpenResult r = units().open(unit, dir.file(name), FileStatus::Old, form, FileAction::Read);
  ASSERT_TRUE(r.unit) << name << " on unit " << unit << ": " << r.error;
}

void InProcessTest::open_output(int unit, const std::string& name, FileForm form, FileAction action) {
  const OpenResult r = units().open(unit, dir.file(name), FileStatus::Replace, form, action);
  ASSERT_TRUE(r.unit) << name << " on unit " << unit << ": " << r.error;
}

void InProcessTest::open_listing(int unit, const std::string& name, FileAction action) {
  units().close(unit);
  listing_name_ = name;
  open_output(unit, name, FileForm::Formatted, action);
  units().set_listing_unit(unit);
}

std::string InProcessTest::listing() {
  if (listing_name_.empty()) return {};
  if (Unit* u = units().get(units().listing_unit())) u->flush();
  return dir.read(listing_name_);
}

std::string InProcessTest::next_line(int unit) {
  Unit* u = units().get(unit);
  EXPECT_TRUE(u) << "unit " << unit << " is not open";
  std::string line;
  if (!u || !u->read_line(line)) return "<eof>";
  return line;
}

void InProcessTest::create_modules() {
  create_shared_modules();
  gbl().PKGUNIT = Array<int>::make(kPkgSlots);
  gbl().LISTUNIT = units().listing_unit();
}

std::string InProcessTest::expect_stop(const std::function<void()>& run) {
  stop_ = RunStop{0, ""};
  try {
    run();
    ADD_FAILURE() << "the run did not stop";
  } catch (const RunStop& s) {
    EXPECT_NE(s.status, 0) << "the run stopped with status 0";
    stop_ = s;
  }
  return listing();
}

bool has_line(const std::string& text, const std::string& line) {
  const auto v = lines_of(text);
  return std::find(v.begin(), v.end(), line) != v.end();
}

std::vector<std::string> rtrimmed_lines(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(text)) out.emplace_back(rtrim(l));
  return out;
}

}  // namespace pel::test
