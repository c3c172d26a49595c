// The parameter-value file and the check that its names were all defined.
#include "util/pval.h"

#include <string>

#include "basic/global.h"
#include "util/fformat.h"
#include "util/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using paramio::out;

constexpr int kNameLen = ParamData::NAMELEN;

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_bare(char c) { return is_space(c) || c == ',' || c == '/'; }

// One record of the file: a name and a real value in free form, starting on
// a new line and continuing over as many lines as needed; the rest of the
// last line is passed over.  A bare name ends at a blank, comma or slash; a
// quoted one (apostrophes or double quotes, a doubled quote standing for
// itself) may hold them.  A slash ends the record early, leaving the items
// not yet read unchanged; so does an empty field between commas for its item.
// Returns false when the value is not a number or no name was given; the end
// of the file stops the run.
class RecordReader {
 public:
  RecordReader(Unit& u, int iout) : u_(u), iout_(iout) {}

  bool read(std::string& name, float& value) {
    line_.clear();
    pos_ = 0;
    have_line_ = false;
    bool got_name = false;
    int item = 0;           // 0: name, 1: value
    bool after_item = false;  // a value separator may follow
    while (item < 2) {
      if (!next_char()) continue;  // a new line was fetched
      const char c = line_[pos_];
      if (is_space(c)) {
        ++pos_;
        continue;
      }
      if (c == ',') {
        ++pos_;
        if (after_item)
          after_item = false;  // the separator after an item
        else
          ++item;  // an empty field: the item stays as it was
        continue;
      }
      if (c == '/') break;
      if (item == 0) {
        if (!read_name(name)) return false;
        got_name = true;
      } else {
        if (!read_value(value)) return false;
      }
      ++item;
      after_item = true;
    }
    return got_name && !is_blank(name);
  }

 private:
  // True when line_[pos_] is a character of the current line; otherwise
  // fetches the next line and returns false.
  bool next_char() {
    if (have_line_ && pos_ < line_.size()) return true;
    if (!u_.read_line(line_)) {
      fput(out(iout_), "1X,A,A", u_.describe(), ": UNEXPECTED END OF FILE IN THE PARAMETER VALUE FILE");
      USTOPMSG(" ");
    }
    have_line_ = true;
    pos_ = 0;
    return false;
  }

  bool read_name(std::string& name) {
    std::string text;
    const char q = line_[pos_];
    if (q == '\'' || q == '"') {
      ++pos_;
      for (;;) {
        if (pos_ >= line_.size()) break;  // the text ends with its line
        const char c = line_[pos_++];
        if (c == q) {
          if (pos_ < line_.size() && line_[pos_] == q) {
            text.push_back(q);
            ++pos_;
            continue;
          }
          break;
        }
        text.push_back(c);
      }
    } else {
      while (pos_ < line_.size() && !ends_bare(line_[pos_])) text.push_back(line_[pos_++]);
    }
    name = fixed_width(text, kNameLen);
    return true;
  }

  bool read_value(float& value) {
    const std::size_t b = pos_;
    while (pos_ < line_.size() && !ends_bare(line_[pos_])) ++pos_;
    std::string_view field = std::string_view(line_).substr(b, pos_ - b);
    // r*v: the value v, repeated; r* alone is an empty value.
    if (const auto star = field.find('*'); star != std::string_view::npos) {
      std::int32_t r = 0;
      if (!parse_int_field(field.substr(0, star), r) || r < 1) return false;
      field = field.substr(star + 1);
      if (field.empty()) return true;
    }
    float v = 0;
    if (!parse_real_field(field, v)) return false;
    value = v;
    return true;
  }

  Unit& u_;
  int iout_;
  std::string line_;
  std::size_t pos_ = 0;
  bool have_line_ = false;
};

}  // namespace

void SGWF2BAS7PVAL(int slot) {
  ParamData& p = par();
  const ModelGlobal& g = gbl();
  const int iout = g.LISTUNIT;
  const int in = g.PKGUNIT(slot);
  if (in < 1) {
    p.NPVAL = 0;
    return;
  }
  Unit& o = out(iout);
  fput(o, R"(1X,/,1X,"PARAMETER VALUE INPUT FILE,  INPUT READ FROM UNIT ",I4)", in);
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  paramio::Words w(line, in, iout);
  const int npval = w.next_int();
  fput(o, R"(1X,/,1X,"NUMBER OF PARAMETER VALUES TO BE READ FROM"," PARAMETER VALUE FILE:",I5)", npval);
  if (npval < 1) {
    fput(o, R"(1X,"NPVAL IN PARAMETER INPUT FILE MUST BE"," > 0 -- STOP EXECUTION")");
    USTOPMSG(" ");
  }
  if (npval > ParamData::MXPAR) {
    o.write_line(" PARAMETER FILE CONTAINS " + std::to_string(npval) +
                 " VALUES, BUT THE MAXIMUM NUMBER OF PARAMETERS IS " + std::to_string(ParamData::MXPAR));
    USTOPMSG(" ");
  }
  p.NPVAL = npval;
  p.NPARAMS = npval;
  fput(o,
       R"(/," INFORMATION ON PARAMETERS LISTED IN PARAMETER FILE",/,13X,"  VALUE IN",/,)"
       R"("    NAME     PARAMETER FILE",/," ----------  --------------")");

  Unit& u = paramio::input(in, iout);
  RecordReader reader(u, iout);
  bool duplicates = false;
  for (int i = 1; i <= npval; ++i) {
    if (!reader.read(p.PARAMNAME(i), p.PARAMVALUE(i))) {
      fput(o, R"(1X,/,1X,"ERROR ENCOUNTERED IN READING PARAMETER INPUT FILE",/," -- STOP EXECUTION")");
      USTOPMSG(" ");
    }
    fput(o, "1X,A10,2X,G12.5", p.PARAMNAME(i), p.PARAMVALUE(i));
    const std::string key = param_name_key(p.PARAMNAME(i));
    for (int j = 1; j < i; ++j)
      if (param_names_equal(p.PARAMNAME(j), key)) {
        fput(o, R"fmt(" PARAMETER """,A10,""" IS LISTED MORE THAN ONCE IN PARAMETER FILE",/," -- STOP EXECUTION")fmt",
             p.PARAMNAME(i));
        duplicates = true;
      }
  }
  fput(o, R"(1X,77("-"))");
  fput(o,
       R"(" FOR THE PARAMETERS LISTED IN THE TABLE ABOVE,"," PARAMETER VALUES IN INDIVIDUAL",/,)"
       R"(" PACKAGE INPUT FILES ARE REPLACED BY THE VALUES FROM"," THE PARAMETER INPUT FILE.")");
  if (duplicates) {
    fput(o, R"fmt(/," ERROR FOUND IN PARAMETER INPUT FILE.  SEARCH ABOVE",/," FOR ""STOP EXECUTION""")fmt");
    USTOPMSG(" ");
  }
  units().close(in);
}

void SGWF2BAS7PVALCK() {
  const ParamData& p = par();
  if (p.NPVAL == 0) return;
  Unit& o = out(gbl().LISTUNIT);
  bool undefined = false;
  for (int i = 1; i <= p.NPVAL; ++i)
    if (is_blank(p.PARAMTYPE(i))) {
      fput(o,
           R"fmt(1X,/,1X,"PARAMETER """,A10,""" IN PARAMETER INPUT FILE HAS NOT BEEN DEFINED",/," -- STOP EXECUTION")fmt",
           p.PARAMNAME(i));
      undefined = true;
    }
  if (undefined) USTOPMSG(" ");
}

}  // namespace pel
