// Named parameters: definitions, activation, substitution and the coverage
// check, all on the shared table par().
#include "basic/params.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "basic/global.h"
#include "util/arrayprint.h"
#include "util/arrayread.h"
#include "util/fformat.h"
#include "util/listread.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

using paramio::read_line;
using paramio::Words;

namespace paramio {

Unit& input(int in, int /*iout*/) { return input_unit(in, {}, "input of a package"); }

void read_line(int in, int iout, std::string& line) {
  Unit& u = input(in, iout);
  if (!read_line_fixed(u, line))
    stop_with_message(units().output(iout), input_message(place_of(u), "another line of the parameter input expected", kEndOfFile));
  par().RECORDAT = place_of(u);
}

}  // namespace paramio

namespace {

constexpr int kNameLen = ParamData::NAMELEN;

// The message as its layout writes it on `o`, then the place of the record
// being read, and the stop.
template <class... A>
[[noreturn]] void fail(Unit& o, std::string_view fmt, const A&... args) {
  std::string text = fstr(fmt, args...);
  const InputPlace& at = par().RECORDAT;
  if (!at.file.empty()) text += fstr("1X,A", " at " + place_text(at));
  stop_with_text(o, text);
}
// The same for a message line written as it stands.
[[noreturn]] void fail_line(Unit& o, const std::string& line) { fail(o, "A", line); }
// A message about the parameters as a whole (no record is being read).
template <class... A>
[[noreturn]] void fail_unplaced(Unit& o, std::string_view fmt, const A&... args) {
  stop_with_text(o, fstr(fmt, args...));
}


// The first 10 characters of a word as written (no padding).
std::string first10(std::string_view w) { return std::string(w.substr(0, std::min<std::size_t>(w.size(), kNameLen))); }

// Upper-cased type word, at most 4 characters, trailing blanks removed.
std::string type_word(std::string_view w) {
  std::string t(w.substr(0, std::min<std::size_t>(w.size(), ParamData::TYPELEN)));
  USTRUPPER(t);
  return std::string(rtrim(t));
}

int clamp_int(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

int trunc_int(float v) {
  if (!(v > -2147483648.0f)) return v != v ? 0 : INT_MIN;
  if (!(v < 2147483648.0f)) return INT_MAX;
  return static_cast<int>(v);
}

void write_value_lines(Unit& o, float value_read, int slot) {
  const ParamData& p = par();
  fput(o, R"(1X,"Parameter value from package file is: ",1P,G13.5)", value_read);
  if (p.PARAMVALUE(slot) != value_read)
    fput(o, R"(1X,"This value has been changed to:",7X,1P,G13.5,", as read from",/," the Parameter Value file")",
         p.PARAMVALUE(slot));
}

// The slot of a definition's name: an existing slot named by the
// parameter-value file, or the first blank slot.  A second definition of a
// name stops the run.
int find_or_open_slot(std::string_view name, float value, int iout, const char* overflow_fmt) {
  ParamData& p = par();
  Unit& o = units().output(iout);
  const std::string key = param_name_key(name);
  if (is_blank(key)) {
    // A blank name would match the first free slot and be taken for a name of
    // the parameter-value file.
    fail(o, R"(1X,"Blank parameter name in a parameter definition -- STOP EXECUTION")");
  }
  if (const int s = param_slot(key)) {
    if (!is_blank(p.PARAMTYPE(s))) {
      fail(o, R"(" Duplicate parameter name: ",A)", rtrim(key));
    }
    return s;  // named by the parameter-value file: its value stays
  }
  if (p.NPARAMS >= ParamData::MXPAR) {
    fail(o, overflow_fmt);
  }
  const int s = ++p.NPARAMS;  // the first slot without a name
  p.PARAMNAME(s) = fixed_width(name, kNameLen);
  p.PARAMVALUE(s) = value;
  return s;
}

// The number of the multiplier or zone array named `key` among the first
// `count` names; a name not among them stops the run with the line
// "<kind> array has not been defined".
int array_number(const Array<std::string>& names, int count, std::string_view key, Unit& o, const char* kind) {
  if (const int j = name_number(names.flat(), count, key)) return j;
  fail_line(o, std::string(kind) + " array has not been defined");
}

// Room in every row of CLUSTERS for `words` words: the rows are widened
// (their words kept) when a cluster holds more zone values than any before.
void make_cluster_room(int words) {
  ParamData& p = par();
  const int width = p.CLUSTERS.extent(0);
  if (words <= width) return;
  Array<int> wider = Array<int>::make(words, p.CLUSTERS.extent(1));
  for (int r = 1; r <= p.CLUSTERS.extent(1); ++r)
    std::copy_n(&p.CLUSTERS(1, r), width, &wider(1, r));
  p.CLUSTERS = std::move(wider);
}

// The words of a cluster line after its first: the multiplier- and
// zone-array names, and the zone values (the list ends at the first 0, a
// missing or unreadable value counting as 0) into CLUSTERS(5.., r), with
// CLUSTERS(4, r) = 4 + their number.  Every zone value given is kept.
struct ClusterArrays {
  std::string mname, zname;  // as written
};
ClusterArrays read_cluster_arrays(Words& cw, int r) {
  ParamData& p = par();
  ClusterArrays ca{std::string(cw.next()), std::string(cw.next())};
  std::vector<int> zones;
  for (int v = cw.next_int_silent(); v != 0; v = cw.next_int_silent()) zones.push_back(v);
  const int words = 4 + static_cast<int>(zones.size());
  make_cluster_room(words);
  std::copy(zones.begin(), zones.end(), &p.CLUSTERS(5, r));
  p.CLUSTERS(4, r) = words;
  return ca;
}

// The multiplier-array number (0 for NONE) and zone-array number (0 for ALL)
// of cluster row r; a zone array needs zone values.  Undefined names stop.
void resolve_cluster_arrays(const ClusterArrays& ca, int r, Unit& o) {
  ParamData& p = par();
  const std::string mkey = param_name_key(ca.mname);
  p.CLUSTERS(2, r) = rtrim(mkey) == "NONE" ? 0 : array_number(p.MULTNAME, p.NMULTARR, mkey, o, " Multiplier");
  const std::string zkey = param_name_key(ca.zname);
  if (rtrim(zkey) == "ALL") {
    p.CLUSTERS(3, r) = 0;
    return;
  }
  if (p.CLUSTERS(4, r) == 4) {
    fail(o, R"(1X,"There were no zone values specified in the cluster",/,1X,"At least one zone must be specified")");
  }
  // Ten values a line, the further lines under the first.
  const std::span<const int> values(&p.CLUSTERS(5, r), static_cast<std::size_t>(p.CLUSTERS(4, r) - 4));
  fput(o, R"(1X,"               ZONE VALUES:",10I5)", values.first(std::min<std::size_t>(values.size(), 10)));
  if (values.size() > 10) fput(o, "28X,10I5", values.subspan(10));
  p.CLUSTERS(3, r) = array_number(p.ZONENAME, p.NZONEARR, zkey, o, " Zone");
}

// The next line of unit `in` as a definition's header: its name, its type
// (upper case) and its value.  The reader is left after the value.
Words read_definition_header(int in, int iout, std::string& line, std::string& name, std::string& type,
                             float& value) {
  read_line(in, iout, line);
  Words w(line, in, iout);
  name = std::string(w.next());
  type = type_word(w.next(true));
  value = w.next_real();
  return w;
}

// An INSTANCES count below 1 in a definition.
[[noreturn]] void no_instances(Unit& o, std::string_view name, std::string_view type, const char* routine) {
  fail(o,
       R"fmt(/,1X,"*** ERROR: NUMINST SPECIFIED LESS THAN 1"," FOR PARAMETER """,A,"""",/,)fmt"
       R"fmt(12X,"OF TYPE """,A,""" -- STOP EXECUTION (",A,")")fmt",
       name, type, routine);
}

// The rows of the parameter in `slot` (clusters of an array parameter,
// entries of a list parameter): `per` rows for each instance (one block
// without instances) from row `first`, and its instance names from the next
// free one, stored in PARAMLOC.  The last row is a product of two counts from
// the file: it is formed in 64 bits and returned for the caller to test
// before anything is stored behind it.
long long reserve_rows(int slot, int first, int per, int numinst) {
  ParamData& p = par();
  const long long last = static_cast<long long>(first) + static_cast<long long>(std::max(1, numinst)) * per - 1;
  p.PARAMLOC(1, slot) = first;
  p.PARAMLOC(2, slot) = clamp_int(last);
  p.PARAMLOC(3, slot) = numinst;
  p.PARAMLOC(4, slot) = p.NINSTNAMES;
  return last;
}

void instance_overflow(Unit& o, long long used) {
  fail(o,
       R"(1X,"EXCEEDED THE MAXIMUM NUMBER OF INSTANCES:",/,1X,I5," instances have been specified",/,)"
       R"(1X,"The maximum number of instances is",I5)",
       used, ParamData::MAXINSTNAME);
}

void type_conflict(Unit& o, int slot, std::string_view pkg, std::string_view type) {
  const ParamData& p = par();
  fail(o,
       R"(1X,"Parameter type conflict:",/,1X,"Named parameter:",A," was defined as type:",A,/,)"
       R"(1X,"However, this parameter is used in the ",A," file, so it should be type:",A)",
       p.PARAMNAME(slot), p.PARAMTYPE(slot), pkg, type);
}

void blank_name(Unit& o, std::string_view pkg) {
  fail_line(o, " Blank parameter name in the " + std::string(rtrim(pkg)) + " file.");
}

// The instance word of an activation record; returns the instance number,
// 1 for a parameter without instances.
int activation_instance(Words& w, int slot, Unit& o, std::string_view pkg) {
  const ParamData& p = par();
  const int ni = p.numinst(slot);
  if (ni <= 0) return 1;
  const std::string_view iw = w.next();
  if (is_blank(iw)) {  // also a quoted blank word, which would match a blank instance name
    fail(o, R"(/,1X,"Blank instance name in the ",A," file for parameter ",A)", pkg, p.PARAMNAME(slot));
  }
  fput(o, R"(3X,"Instance:  ",A)", first10(iw));
  const std::string key = param_name_key(iw);
  const int first = p.PARAMLOC(4, slot);
  if (first >= 1 && static_cast<std::size_t>(first - 1 + ni) <= p.INSTNAME.flat().size())
    if (const int k = name_number(p.INSTNAME.flat().subspan(static_cast<std::size_t>(first - 1)), ni, key)) return k;
  fail(o, R"(/,1X,"The ",A," file specifies undefined instance """,A,""" for parameter ",A)", pkg, rtrim(key),
       p.PARAMNAME(slot));
}

// The steps common to array and list activation, once the record's name has
// been found in `slot`: the type check, the instance word (read from `w`)
// and the activation, once per stress period.  Returns the active instance.
int activate(Words& w, int slot, Unit& o, std::string_view pkg, std::string_view type, const char* routine) {
  ParamData& p = par();
  if (!param_type_is(p.PARAMTYPE(slot), type)) type_conflict(o, slot, pkg, type);
  const int k = activation_instance(w, slot, o, pkg);
  if (p.PARAMACTIVE(slot) > 0) {
    fail(o,
         R"(/,1X,"*** ERROR: PARAMETER """,A,""" HAS ALREADY BEEN ACTIVATED THIS STRESS PERIOD",/,)"
         R"fmt(" -- STOP EXECUTION (",A,")")fmt",
         rtrim(p.PARAMNAME(slot)), routine);
  }
  p.PARAMACTIVE(slot) = k;
  return k;
}

// Steps shared by UPARLSTSUB and UPARLSTLOC: read the record, find, check and
// activate the parameter.  Returns the slot; k is the active instance.
int activate_list_record(int in, std::string_view pkg, int iout, std::string_view type, bool blank_before,
                         const char* routine, int& k) {
  Unit& o = units().output(iout);
  std::string line;
  read_line(in, iout, line);
  Words w(line, in, iout);
  const std::string name(w.next());
  fput(o, blank_before ? R"(/," Parameter:  ",A)" : R"(" Parameter:  ",A)", name);
  if (is_blank(name)) blank_name(o, pkg);  // also a quoted blank word
  const int slot = param_slot(name);
  if (slot == 0) {
    fail_line(o, " The " + std::string(rtrim(pkg)) + " file specifies an undefined parameter: " + name);
  }
  k = activate(w, slot, o, pkg, type, routine);
  return slot;
}

}  // namespace

// ---- table and names ----------------------------------------------------------

void allocate_param_tables() {
  ParamData& p = par();
  p.RECORDAT = {};
  p.PARAMVALUE = Array<float>::make(ParamData::MXPAR);
  p.PARAMACTIVE = Array<int>::make(ParamData::MXPAR);
  p.PARAMLOC = Array<int>::make(4, ParamData::MXPAR);
  p.CLUSTERS = Array<int>::make(ParamData::CLUSTERWORDS, ParamData::MAXCLUSTER);
  p.PARAMNAME = Array<std::string>::make(ParamData::MXPAR);
  p.PARAMTYPE = Array<std::string>::make(ParamData::MXPAR);
  p.INSTNAME = Array<std::string>::make(ParamData::MAXINSTNAME);
  p.PARAMNAME.fill(std::string(kNameLen, ' '));
  p.PARAMTYPE.fill(std::string(ParamData::TYPELEN, ' '));
  p.INSTNAME.fill(std::string(kNameLen, ' '));
  p.NPARAMS = 0;
  p.NCLUSTERS = 0;
  p.NINSTNAMES = 1;
  p.NPVAL = 0;
  p.NMULTARR = 0;
  p.NZONEARR = 0;
  p.MULTARRAY = Array<float>::make(1, 1, 1);
  p.ZONEARRAY = Array<int>::make(1, 1, 1);
  p.MULTNAME = Array<std::string>::make(1);
  p.ZONENAME = Array<std::string>::make(1);
  p.MULTNAME.fill(std::string(kNameLen, ' '));
  p.ZONENAME.fill(std::string(kNameLen, ' '));
}

std::string param_name_key(std::string_view name) {
  std::string k = fixed_width(name, kNameLen);
  USTRUPPER(k);
  return k;
}

int name_number(std::span<const std::string> names, int count, std::string_view name) {
  const std::string key = param_name_key(name);
  const std::size_t n = std::min(names.size(), static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t j = 0; j < n; ++j)
    if (param_names_equal(names[j], key)) return static_cast<int>(j + 1);
  return 0;
}

int param_slot(std::string_view name, int count) {
  const ParamData& p = par();
  if (!p.PARAMNAME.allocated()) return 0;
  return name_number(p.PARAMNAME.flat(), count < 0 ? p.NPARAMS : std::min(count, p.NPARAMS), name);
}

bool param_names_equal(std::string_view a, std::string_view b) {
  auto at = [](std::string_view s, std::size_t i) {
    const char c = i < s.size() ? s[i] : ' ';
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  for (std::size_t i = 0; i < static_cast<std::size_t>(kNameLen); ++i)
    if (at(a, i) != at(b, i)) return false;
  return true;
}

bool param_type_is(std::string_view stored, std::string_view type) { return rtrim(stored) == rtrim(type); }

// ---- definitions ------------------------------------------------------------

void UPARARRCOUNT(int in, int iout, std::string& line, int& count) {
  if (in > 0) {
    count = 0;
    Words w(line, in, iout);
    if (w.next(true) == "PARAMETER") {
      count = w.next_int();
      read_line(in, iout, line);
    }
  }
  Unit& o = units().output(iout);
  if (count < 1) {
    o.write_line(" No named parameters");
    count = 0;
  } else {
    fput(o, R"(1X,I5," Named Parameters     ")", count);
  }
}

void UPARLSTCOUNT(int in, int iout, std::string& line, int& count, int& maxentries) {
  count = 0;
  maxentries = 0;
  Unit& o = units().output(iout);
  Words w(line, in, iout);
  if (w.next(true) != "PARAMETER") {
    o.write_line(" No named parameters");
    return;
  }
  count = std::max(0, w.next_int());
  maxentries = std::max(0, w.next_int());
  fput(o, R"(1X,I10," Named Parameters     ",I10," List entries")", count, maxentries);
  read_line(in, iout, line);
}

void UPARARRRP(int in, int iout, int& slot, int layerflag, std::string& type, int instflag, int initactive) {
  ParamData& p = par();
  Unit& o = units().output(iout);
  std::string line, name;
  float value = 0.0f;
  Words w = read_definition_header(in, iout, line, name, type, value);
  slot = find_or_open_slot(name, value, iout, R"(1X,"The number of parameters has exceeded the maximum")");
  p.PARAMTYPE(slot) = fixed_width(type, ParamData::TYPELEN);

  const int nclu = w.next_int();
  if (nclu < 1) {
    fail(o, R"fmt(" ERROR:  DEFINITION FOR PARAMETER """,A,""""," INCLUDES NO CLUSTERS",/,"   -- STOP EXECUTION (UPARARRRP)")fmt",
         first10(name));
  }
  int numinst = 0;
  if (instflag > 0 && w.next(true) == "INSTANCES") {
    numinst = w.next_int();
    if (numinst < 1) no_instances(o, rtrim(p.PARAMNAME(slot)), type, "UPARARRRP");
  }

  const long long last = reserve_rows(slot, p.NCLUSTERS + 1, nclu, numinst);
  const long long next_inst = static_cast<long long>(p.NINSTNAMES) + numinst;
  if (last > ParamData::MAXCLUSTER) {
    fail(o, R"(1X,I5," CLUSTERS WERE SPECIFIED, BUT THERE IS SPACE FOR ONLY",I5,/,A,/,A,/,(4I10))", last,
         ParamData::MAXCLUSTER, " " + std::to_string(slot) + " " + std::to_string(nclu), p.PARAMNAME(slot),
         p.PARAMLOC.flat());
  }
  p.NCLUSTERS = static_cast<int>(last);

  fput(o, R"(1X,/,1X,"PARAMETER NAME:",A,"   TYPE:",A,"   CLUSTERS:",I4)", p.PARAMNAME(slot), p.PARAMTYPE(slot), nclu);
  write_value_lines(o, value, slot);
  if (numinst > 0) {
    fput(o, R"(3X,"NUMBER OF INSTANCES: ",I4)", numinst);
    if (next_inst > ParamData::MAXINSTNAME + 1) instance_overflow(o, next_inst - 1);
  }
  p.NINSTNAMES = static_cast<int>(next_inst);
  p.PARAMACTIVE(slot) = initactive;

  for (int k = 1; k <= std::max(1, numinst); ++k) {
    if (numinst > 0) UINSRP(k, in, iout, slot);
    for (int c = 0; c < nclu; ++c) {
      const int r = p.PARAMLOC(1, slot) + (k - 1) * nclu + c;
      read_line(in, iout, line);
      Words cw(line, in, iout);
      p.CLUSTERS(1, r) = layerflag > 0 ? cw.next_int() : 0;
      const ClusterArrays ca = read_cluster_arrays(cw, r);
      if (layerflag > 0)
        fput(o, R"(16X,"LAYER: ",I3,"    MULTIPLIER ARRAY: ",A,"    ZONE ARRAY: ",A)", p.CLUSTERS(1, r),
             fixed_width(ca.mname, kNameLen), fixed_width(ca.zname, kNameLen));
      else
        fput(o, R"(16X,"MULTIPLIER ARRAY: ",A,"    ZONE ARRAY: ",A)", fixed_width(ca.mname, kNameLen),
             fixed_width(ca.zname, kNameLen));
      resolve_cluster_arrays(ca, r, o);
    }
  }
}

void UHUF7PARRP(int in, int iout, int& slot, std::string& type, std::span<const std::string> unit_names) {
  ParamData& p = par();
  Unit& o = units().output(iout);
  std::string line, name;
  float value = 0.0f;
  Words w = read_definition_header(in, iout, line, name, type, value);
  const int nclu = w.next_int();
  const InputPlace header = par().RECORDAT;
  if (nclu < 0)
    stop_input(header, "the number of clusters of parameter " + first10(name) + " must not be negative",
               std::to_string(nclu));
  slot = find_or_open_slot(name, value, iout, R"(1X,"The number of parameters has exceeded the maximum")");
  // The rows are reserved only once the last one is known to fit (formed in
  // 64 bits, so no count of the file can wrap it).
  const bool reserve = p.PARAMLOC(1, slot) == 0;
  const long long last =
      reserve ? static_cast<long long>(p.NCLUSTERS) + nclu : static_cast<long long>(p.PARAMLOC(2, slot));
  if (last > ParamData::MAXCLUSTER) {
    std::string table;
    for (int s = 1; s <= ParamData::MXPAR; ++s) table += fstr("2I10", p.PARAMLOC(1, s), p.PARAMLOC(2, s));
    fail(o, R"(1X,I5," CLUSTERS WERE SPECIFIED, BUT THERE IS SPACE FOR ONLY",I5,/,A,/,A,/,A)", last,
         ParamData::MAXCLUSTER, " " + std::to_string(slot) + " " + std::to_string(nclu), first10(name),
         rtrim(table));
  }
  p.PARAMTYPE(slot) = fixed_width(type, ParamData::TYPELEN);
  if (reserve) {
    p.PARAMLOC(1, slot) = p.NCLUSTERS + 1;
    p.PARAMLOC(2, slot) = static_cast<int>(last);
    p.NCLUSTERS = static_cast<int>(last);
  }
  p.PARAMACTIVE(slot) = 0;

  fput(o, R"(1X,/,1X,"PARAMETER NAME:",A,"   TYPE:",A," UNITS:",I4)", p.PARAMNAME(slot), p.PARAMTYPE(slot), nclu);
  fput(o, R"(1X,"The parameter value from the package file is:",1P,G13.5)", value);
  if (p.PARAMVALUE(slot) != value)
    fput(o, R"(1X,"This parameter value has been replaced by the"," value from the",/,1X,"Parameter Value file:",1P,G13.5)",
         p.PARAMVALUE(slot));

  const int nunit = static_cast<int>(unit_names.size());
  const int nlay = gbl().NLAY;
  for (int r = p.PARAMLOC(1, slot); r <= p.PARAMLOC(2, slot); ++r) {
    read_line(in, iout, line);
    Words cw(line, in, iout);
    if (type == "LVDA") {
      std::string_view word;
      const int k = cw.next_int_silent(&word);
      // A cluster outside the layers would reach angles of no cell.
      if (k < 1 || k > nlay)
        stop_input(par().RECORDAT,
                   "the layer of a cluster of LVDA parameter " + std::string(rtrim(p.PARAMNAME(slot))) +
                       " must be from 1 to NLAY (" + std::to_string(nlay) + ")",
                   std::string(word));
      p.CLUSTERS(1, r) = k;
    } else if (type == "SYTP") {
      cw.next_int_silent();
      p.CLUSTERS(1, r) = 1;
    } else {
      const std::string key = param_name_key(cw.next(true));
      const int nu = name_number(unit_names, nunit, key);
      // A cluster of no unit would reach the values of no unit.
      if (nu == 0)
        stop_input(par().RECORDAT,
                   "the unit of a cluster of parameter " + std::string(rtrim(p.PARAMNAME(slot))) +
                       " must be one of the " + std::to_string(nunit) + " hydrogeologic units of the HUF2 file",
                   rtrim(key));
      p.CLUSTERS(1, r) = nu;
      fput(o, R"("UNIT ",A,"CORRESPONDS TO UNIT NO. ",I5)", key, nu);
    }
    const ClusterArrays ca = read_cluster_arrays(cw, r);
    fput(o, R"(1X,"               UNIT:",I3,"   MULTIPLIER:",A,"   ZONE:",A)", p.CLUSTERS(1, r), ca.mname, ca.zname);
    resolve_cluster_arrays(ca, r, o);
  }
}

void UINSRP(int k, int in, int iout, int slot, int print) {
  ParamData& p = par();
  assert(k >= 1 && k <= p.numinst(slot));
  Unit& o = units().output(iout);
  std::string line;
  read_line(in, iout, line);
  Words w(line, in, iout);
  const int first = p.PARAMLOC(4, slot);
  std::string& stored = p.INSTNAME(first + k - 1);
  stored = fixed_width(w.next(), kNameLen);
  if (print == 1) fput(o, R"(/,3X,"INSTANCE:  ",A)", stored);
  const std::string key = param_name_key(stored);
  for (int j = 1; j < k; ++j) {
    const std::string& earlier = p.INSTNAME(first + j - 1);
    if (param_names_equal(earlier, key)) {
      fail(o,
           R"fmt(/,1X,"*** ERROR: """,A,""" IS A DUPLICATE INSTANCE NAME FOR THIS PARAMETER",/,)fmt"
           R"fmt(" -- STOP EXECUTION (UINSRP)")fmt",
           rtrim(earlier));
    }
  }
}

void UPARLSTRP(int& nextrow, int capacity, int in, int iout, int& slot, std::string_view pkg, std::string_view type,
               int& numinst) {
  ParamData& p = par();
  Unit& o = units().output(iout);
  std::string line;
  read_line(in, iout, line);
  Words w(line, in, iout);
  const std::string name(w.next());
  const std::string ptype = type_word(w.next(true));
  const float value = w.next_real();
  const int nent = w.next_int();
  numinst = 0;
  if (w.next(true) == "INSTANCES") {
    numinst = w.next_int();
    if (numinst < 1) no_instances(o, first10(name), ptype, "UPARLSTRP");
  }
  slot = find_or_open_slot(name, value, iout, R"(" Number of parameters exceeds MXPAR -- STOP EXECUTION")");
  p.PARAMTYPE(slot) = fixed_width(ptype, ParamData::TYPELEN);

  const long long last = reserve_rows(slot, nextrow, nent, numinst);
  const long long next_inst = static_cast<long long>(p.NINSTNAMES) + numinst;

  fput(o, R"(1X,/,1X,"PARAMETER NAME:",A,"   TYPE:",A)", p.PARAMNAME(slot), p.PARAMTYPE(slot));
  write_value_lines(o, value, slot);
  fput(o, R"("   NUMBER OF ENTRIES: ",I6)", nent);
  if (numinst > 0) fput(o, R"("   NUMBER OF INSTANCES: ",I4)", numinst);

  if (last > capacity) {
    fail(o,
         R"(1X,"EXCEEDED THE MAXIMUM NUMBER OF LIST ENTRIES:",/,1X,I5," list entries have been specified",/,)"
         R"(1X,"The maximum number of list entries is",I5)",
         last, capacity);
  }
  if (next_inst > ParamData::MAXINSTNAME + 1) instance_overflow(o, next_inst - 1);
  if (!param_type_is(p.PARAMTYPE(slot), type)) {
    fail(o, R"(1X,"Parameter type must be:",A," in the ",A," Package")", type, pkg);
  }
  if (nent < 1) {
    fail(o, R"fmt(" ERROR:  DEFINITION FOR PARAMETER """,A,""""," INCLUDES NO CELLS",/,"   -- STOP EXECUTION (UPARLSTRP)")fmt",
         first10(name));
  }
  nextrow = static_cast<int>(last + 1);
  p.NINSTNAMES = static_cast<int>(next_inst);
  p.PARAMACTIVE(slot) = 0;
}

void UPARDEACTIVATE(std::string_view type) {
  ParamData& p = par();
  for (int s = 1; s <= p.NPARAMS; ++s)
    if (param_type_is(p.PARAMTYPE(s), type)) p.PARAMACTIVE(s) = 0;
}

void UPARTYPECHECK(std::string_view name, std::string_view type, std::string_view pkg, int& slot, int iout) {
  const ParamData& p = par();
  Unit& o = units().output(iout);
  if (is_blank(name)) blank_name(o, pkg);
  if (const int s = param_slot(name)) {
    if (!param_type_is(p.PARAMTYPE(s), type)) type_conflict(o, s, pkg, type);
    slot = s;
    return;
  }
  fail_unplaced(o, R"(1X,"Parameter for ",A," Package has not been defined")", pkg);
}

// ---- substitution -------------------------------------------------------------

namespace {
// Calls f(c) for the cells c (0-based, column fastest, n of them) of one
// layer that cluster row r selects: every cell when the cluster names no
// zone array, else each cell once for every zone value of the cluster equal
// to the cell's zone.
template <class F>
void for_cluster_cells(const ParamData& p, int r, std::size_t n, F&& f) {
  const int z = p.CLUSTERS(3, r);
  if (z == 0) {
    for (std::size_t c = 0; c < n; ++c) f(c);
    return;
  }
  const int* zone = &p.ZONEARRAY(1, 1, z);
  const int* values = &p.CLUSTERS(5, r);
  const int nz = p.CLUSTERS(4, r) - 4;
  for (std::size_t c = 0; c < n; ++c)
    for (int w = 0; w < nz; ++w)
      if (zone[c] == values[w]) f(c);
}
}  // namespace

void UPARCLUSTERAPPLY(std::span<float> a, int ncol, int nrow, int slot, int layer, int zeroflag, int& count) {
  const ParamData& p = par();
  const std::size_t n = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  assert(a.size() >= n);
  if (zeroflag != 0) std::fill_n(a.begin(), n, 0.0f);
  count = 0;
  int first = p.PARAMLOC(1, slot);
  int last = p.PARAMLOC(2, slot);
  const int ni = p.PARAMLOC(3, slot);
  if (ni > 1) {
    const int k = p.PARAMACTIVE(slot);
    assert(k >= 1 && k <= ni);  // only an activated instance is applied
    const int per = (last - first + 1) / ni;
    first += (k - 1) * per;
    last = first + per - 1;
  }
  if (last < first) return;
  const float v = p.PARAMVALUE(slot);
  long long added = 0;
  for (int r = first; r <= last; ++r) {
    if (p.CLUSTERS(1, r) != layer) continue;
    const int m = p.CLUSTERS(2, r);
    const float* mult = nullptr;
    if (m > 0) {
      assert(p.MULTARRAY.extent(0) == ncol && p.MULTARRAY.extent(1) == nrow);
      mult = &p.MULTARRAY(1, 1, m);
    }
    assert(p.CLUSTERS(3, r) == 0 || (p.ZONEARRAY.extent(0) == ncol && p.ZONEARRAY.extent(1) == nrow));
    if (mult) {
      for_cluster_cells(p, r, n, [&](std::size_t c) {
        a[c] += v * mult[c];
        ++added;
      });
    } else {
      for_cluster_cells(p, r, n, [&](std::size_t c) {
        a[c] += v;
        ++added;
      });
    }
  }
  count = clamp_int(added);
}

void UPARARRLAYER(std::span<float> a, int ncol, int nrow, int layer, std::string_view type, int iout,
                  std::string_view label, int printcode) {
  const ParamData& p = par();
  Unit& o = units().output(iout);
  fput(o, R"(1X,/,1X,A," is defined by the following parameters:")", label);
  int zero = 1;
  for (int s = 1; s <= p.NPARAMS; ++s) {
    if (is_blank(p.PARAMNAME(s))) break;
    if (!param_type_is(p.PARAMTYPE(s), type)) continue;
    int count = 0;
    UPARCLUSTERAPPLY(a, ncol, nrow, s, layer, zero, count);
    zero = 0;
    if (count > 0) fput(o, "1X,A", p.PARAMNAME(s));
  }
  UPRINTLAYERARRAY(a, ncol, nrow, layer, iout, printcode, label);
}

void UPARARRSUB2(std::span<float> a, int ncol, int nrow, int layer, int nrec, int in, int iout,
                 std::string_view type, std::string_view label, std::string_view pkg, int& printcode) {
  Unit& o = units().output(iout);
  int zero = 1;
  std::string line;
  for (int rec = 1; rec <= nrec; ++rec) {
    read_line(in, iout, line);
    Words w(line, in, iout);
    const std::string name(w.next());
    fput(o, R"(" Parameter:  ",A)", name);
    if (is_blank(name)) blank_name(o, pkg);  // also a quoted blank word
    const int slot = param_slot(name);
    if (slot == 0) {
      fail(o, R"(1X,"Error in ",A," file:",/,1X,"The above parameter must be defined prior to its use")", pkg);
    }
    activate(w, slot, o, pkg, type, "UPARARRSUB2");
    int count = 0;
    UPARCLUSTERAPPLY(a, ncol, nrow, slot, layer, zero, count);
    zero = 0;
    std::string_view pw;
    const int code = w.next_int_silent(&pw);
    if (!pw.empty() && pw != "E") printcode = code;
  }
  UPRINTLAYERARRAY(a, ncol, nrow, layer, iout, printcode, label);
}

void UPARLSTSUB(int in, std::string_view pkg, int iout_signed, std::string_view type, Array<float>& rlist,
                int ldim, int maxrows, int nread, int capacity, int& nactive, int s1, int s2,
                std::string_view label, const std::vector<std::string>& auxnames, int naux) {
  const ParamData& p = par();
  const int iout = iout_signed < 0 ? -iout_signed : iout_signed;
  Unit& o = units().output(iout);
  assert(rlist.extent(0) == ldim && rlist.extent(1) >= maxrows);
  assert(nread >= 3 && nread <= ldim);
  int k = 0;
  const int slot = activate_list_record(in, pkg, iout, type, true, "UPARLSTSUB", k);
  const int n = p.rows_per_instance(slot);
  const int old = nactive;
  nactive += n;
  if (nactive > capacity) {
    fail(o, R"fmt(1X,/,1X,"THE NUMBER OF ACTIVE LIST ENTRIES (",I6,")",/,1X,"IS GREATER THAN THE MAXIMUM ALLOWED (",I6,")")fmt",
         nactive, capacity);
  }
  if (iout_signed > 0) ULISTLABEL(iout, label, auxnames, naux);
  const float v = p.PARAMVALUE(slot);
  const int src0 = p.PARAMLOC(1, slot) + (k - 1) * n;
  for (int e = 1; e <= n; ++e) {
    const int src = src0 + e - 1;
    const int tgt = old + e;
    assert(src >= 1 && src <= maxrows && tgt <= maxrows);
    for (int f = 1; f <= nread; ++f) rlist(f, tgt) = rlist(f, src);
    for (int f = s1; f <= s2; ++f) {
      const float read = rlist(f, tgt);
      rlist(f, tgt) = read * v;
      // held to the rule of a value read, as the list's own scale factor is
      if (!stays_finite(read, rlist(f, tgt)))
        stop_input(par().RECORDAT,
                   "field " + std::to_string(f) + " of entry " + std::to_string(e) + " of parameter " +
                       std::string(rtrim(p.PARAMNAME(slot))) + " times the parameter value " + value_text(v) +
                       " is not a finite number",
                   value_text(read));
    }
    if (iout_signed > 0)
      fput(o, "1X,I6,I7,I7,I7,14G16.4", tgt, trunc_int(rlist(1, tgt)), trunc_int(rlist(2, tgt)),
           trunc_int(rlist(3, tgt)),
           std::span<const float>(&rlist(1, tgt) + 3, static_cast<std::size_t>(std::max(0, nread - 3))));
  }
}

void UPARLSTLOC(int in, std::string_view pkg, int iout, std::string_view type, int& first, int& last,
                float& value, const char* routine) {
  const ParamData& p = par();
  int k = 0;
  const int slot = activate_list_record(in, pkg, iout, type, false, routine, k);
  const int n = p.rows_per_instance(slot);
  first = p.PARAMLOC(1, slot) + (k - 1) * n;
  last = first + n - 1;
  value = p.PARAMVALUE(slot);
}

void UPARARRCK(std::span<float> work, const Array<int>& ibound, int iout, int layer, int ncol, int nlay, int nrow,
               std::string_view type) {
  const ParamData& p = par();
  Unit& o = units().output(iout);
  if (is_blank(type)) {
    fail_unplaced(o, R"fmt(1X,"ERROR: BLANK PARAMETER TYPE -- STOP EXECUTION"," (UPARARRCK)")fmt");
  }
  assert(layer >= 1 && layer <= nlay);
  const std::size_t n = static_cast<std::size_t>(ncol) * static_cast<std::size_t>(nrow);
  assert(work.size() >= n);
  std::fill_n(work.begin(), n, 0.0f);
  for (int s = 1; s <= p.NPARAMS; ++s) {
    if (!param_type_is(p.PARAMTYPE(s), type)) continue;
    for (int r = p.PARAMLOC(1, s); r <= p.PARAMLOC(2, s); ++r) {
      if (r < 1 || p.CLUSTERS(1, r) != layer) continue;
      for_cluster_cells(p, r, n, [&](std::size_t c) { work[c] += 1.0f; });
    }
  }
  int missing = 0;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const std::size_t c = Shape{ncol, nrow, nlay}.at(j, i, 1);
      if (ibound(j, i, layer) != 0 && work[c] == 0.0f) {
        fput(o, R"(1X,"ROW: ",I5,", COLUMN: ",I5," IN LAYER ",I3," NOT DEFINED FOR PARAMETER TYPE ",A)", i, j, layer,
             type);
        ++missing;
      }
    }
  if (missing > 0) {
    fail_unplaced(o, R"fmt(/,1X,"PARAMETER DEFINITIONS INCOMPLETE -- STOP"," EXECUTION (UPARARRCK)")fmt");
  }
}

}  // namespace pel
