// The parameter-value file and the check that its names were all defined.
#include "basic/pval.h"

#include <string>

#include "basic/global.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {


constexpr int kNameLen = ParamData::NAMELEN;


// One record of the file: one free-form read of a name and a real value,
// starting on a new line.  Returns false when the value is not a number or
// no name was given (a null field, a slash, or a blank quoted name); the end
// of the file stops the run.
bool read_record(UnitLines& lines, Unit& u, int iout, std::string& name, float& value) {
  FreeReader r(lines);
  std::string text;  // a null name leaves it blank
  float v = value;   // a null value leaves the slot's value
  const bool ok = r.try_read(text) && r.try_read(v);
  r.finish();
  if (!ok && r.end_of_file()) {
    stop_with_message(units().output(iout),
                      input_message(place_of(u), "another record of the parameter value file expected", kEndOfFile));
  }
  if (!ok || is_blank(text)) return false;
  name = fixed_width(text, kNameLen);
  value = v;
  return true;
}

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
  Unit& o = units().output(iout);
  fput(o, R"(1X,/,1X,"PARAMETER VALUE INPUT FILE,  INPUT READ FROM UNIT ",I4)", in);
  std::string line;
  USKIPCOMMENTS(in, iout, line);
  paramio::Words w(line, in, iout);
  const int npval = w.next_int();
  fput(o, R"(1X,/,1X,"NUMBER OF PARAMETER VALUES TO BE READ FROM"," PARAMETER VALUE FILE:",I5)", npval);
  if (npval < 1) {
    stop_with_text_at(o, fstr(R"(1X,"NPVAL IN PARAMETER INPUT FILE MUST BE"," > 0 -- STOP EXECUTION")"), w.place());
  }
  if (npval > ParamData::MXPAR) {
    stop_input(w.place(),
               "a parameter value file may list at most " + std::to_string(ParamData::MXPAR) + " parameter values",
               std::to_string(npval));
  }
  p.NPVAL = npval;
  p.NPARAMS = npval;
  fput(o,
       R"(/," INFORMATION ON PARAMETERS LISTED IN PARAMETER FILE",/,13X,"  VALUE IN",/,)"
       R"("    NAME     PARAMETER FILE",/," ----------  --------------")");

  Unit& u = paramio::input(in, iout);
  UnitLines lines(u);
  bool duplicates = false;
  for (int i = 1; i <= npval; ++i) {
    if (!read_record(lines, u, iout, p.PARAMNAME(i), p.PARAMVALUE(i))) {
      stop_with_text_at(o,
                        fstr(R"(1X,/,1X,"ERROR ENCOUNTERED IN READING PARAMETER INPUT FILE",/," -- STOP EXECUTION")"),
                        place_of(u));
    }
    fput(o, "1X,A10,2X,G12.5", p.PARAMNAME(i), p.PARAMVALUE(i));
    // Each earlier listing of the name is reported.
    const std::string key = param_name_key(p.PARAMNAME(i));
    for (int j = 1; j < i;) {
      const int d = name_number(p.PARAMNAME.flat().subspan(static_cast<std::size_t>(j - 1)), i - j, key);
      if (d == 0) break;
      // written in the table where it is found, kept for the screen
      const std::string text =
          fstr(R"fmt(" PARAMETER """,A10,""" IS LISTED MORE THAN ONCE IN PARAMETER FILE",/," -- STOP EXECUTION")fmt",
               p.PARAMNAME(i)) +
          fstr("1X,A", " at " + place_text(place_of(u)));
      keep_error_text(text);
      fwrite_unit(o, text);
      duplicates = true;
      j += d;
    }
  }
  fput(o, R"(1X,77("-"))");
  fput(o,
       R"(" FOR THE PARAMETERS LISTED IN THE TABLE ABOVE,"," PARAMETER VALUES IN INDIVIDUAL",/,)"
       R"(" PACKAGE INPUT FILES ARE REPLACED BY THE VALUES FROM"," THE PARAMETER INPUT FILE.")");
  if (duplicates)
    stop_with_text(o, fstr(R"fmt(/," ERROR FOUND IN PARAMETER INPUT FILE.  SEARCH ABOVE",/," FOR ""STOP EXECUTION""")fmt"));
  units().close(in);
}

void SGWF2BAS7PVALCK() {
  const ParamData& p = par();
  if (p.NPVAL == 0) return;
  Unit& o = grid_listing();
  std::string undefined;  // every parameter of the file that no package defines
  for (int i = 1; i <= p.NPVAL; ++i)
    if (is_blank(p.PARAMTYPE(i)))
      undefined += fstr(
          R"fmt(1X,/,1X,"PARAMETER """,A10,""" IN PARAMETER INPUT FILE HAS NOT BEEN DEFINED",/," -- STOP EXECUTION")fmt",
          p.PARAMNAME(i));
  if (!undefined.empty()) stop_with_text(o, undefined);
}

}  // namespace pel
