// Named parameters: the routines with which packages define array and list
// parameters in the shared table par(), activate them per stress period and
// build arrays and lists from them.
//
// Definitions (allocate-and-read of each package, in package order):
//   UPARARRCOUNT / UPARLSTCOUNT   the optional "PARAMETER" line of a package file
//   UPARARRRP                     an array parameter with its clusters (and instances)
//   UPARLSTRP, UINSRP             a list parameter's definition line; instance names
//   UHUF7PARRP                    a parameter of the hydrogeologic-unit files (clusters name units)
// Stress-period input:
//   UPARDEACTIVATE                clear the active flags of one type
//   UPARARRSUB2                   activate array parameters and build one layer (RCH, EVT, ETS)
//   UPARLSTSUB / UPARLSTLOC       activate one list parameter and copy / locate its entries
// Whole-run arrays (LPF, UPW):
//   UPARARRLAYER, UPARARRCK       build a layer from every parameter of a type; coverage check
//   UPARCLUSTERAPPLY              add one parameter to a layer (used by the above)
//   UPARTYPECHECK                 look a name up and check its type
//
// Input lines are 200 characters, split by the shared word reader.  Every
// failure writes its message to the listing unit given, followed by the
// place of the record being read when there is one, and ends the run
// through the stop helpers.  Names (parameters, instances, multiplier and
// zone arrays) are stored as written, compared upper-cased on their first 10
// characters and looked up by name_number alone; types are compared exactly
// with trailing blanks ignored.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/array.h"
#include "util/words.h"

namespace pel {

class Unit;

// Create the fixed tables of par() with the limits of ParamData and clear
// them: no parameters, no clusters, next instance name 1, every slot with a
// blank name and type, rows 0 and inactive.  The multiplier and zone tables
// get their one-element form until SGWF2BAS7MULTZONE reads them.  Called by
// the basic package's allocate-and-read before any other input is read.
void allocate_param_tables();

// The comparison key of a name: its first 10 characters upper-cased,
// blank-padded to 10.
std::string param_name_key(std::string_view name);
// Whether two names are the same parameter (instance, array) name: equal
// first 10 characters after upper-casing, blanks padding the shorter.
bool param_names_equal(std::string_view a, std::string_view b);
// The 1-based number of `name` among the first `count` of `names` (the
// same-name rule of param_names_equal), or 0 when it is not among them.  The
// one look-up of parameter, instance, multiplier and zone names.
int name_number(std::span<const std::string> names, int count, std::string_view name);
// The slot of the parameter named `name` among the named slots 1..NPARAMS of
// par() (slots are named in order, from 1), or 0.  With `count` >= 0 only the
// first `count` slots are searched.
int param_slot(std::string_view name, int count = -1);
// Whether a stored type (4 characters) equals a package's type word, the
// shorter padded with blanks.
bool param_type_is(std::string_view stored, std::string_view type);

// ---- definitions ------------------------------------------------------------

// `line` holds the first data line of the package file.  With in > 0 the
// count is set from a "PARAMETER n" line (and the next line is read into
// `line`), else 0; with in <= 0 the count keeps the caller's value.  Writes the
// count line.
void UPARARRCOUNT(int in, int iout, std::string& line, int& count);
// "PARAMETER np mxl": count and maximum list rows for parameters (0 without
// the line, which is then left in `line` for the caller).
void UPARLSTCOUNT(int in, int iout, std::string& line, int& count, int& maxentries);

// Reads one array parameter definition, its clusters and (instflag > 0 and
// "INSTANCES n") its instance names.  layerflag 1: cluster lines begin with a
// layer.  Returns the slot and the type word (upper case, at most 4
// characters, trailing blanks removed) for the caller to check.
void UPARARRRP(int in, int iout, int& slot, int layerflag, std::string& type, int instflag, int initactive);

// Reads one parameter definition of the hydrogeologic-unit files (HUF2,
// LVDA, KDEP): a header "name type value clusters" and one line per cluster
// whose first word names a unit among `unit_names` (type LVDA: a model layer
// from 1 to NLAY; type SYTP: a word not used), then the multiplier array or
// NONE, the zone array or ALL and up to 10 zone values.  A cluster naming
// no unit (no layer) and a negative cluster count stop the run.  Returns the
// slot and the type word (upper case, trailing blanks removed) for the
// caller to check.
void UHUF7PARRP(int in, int iout, int& slot, std::string& type, std::span<const std::string> unit_names);

// Reads the name of instance k (1-based) of the parameter in `slot`; the
// name is echoed when `print` is 1 (list packages pass their print flag).
void UINSRP(int k, int in, int iout, int slot, int print = 1);

// Reads a list parameter's definition line and reserves its rows nextrow ..
// in the package's list of `capacity` rows (nextrow advances past them).
// `pkg` names the package in messages ("WEL", "HFB "), `type` is the type its
// parameters must have.  Returns the slot and the instance count (0: none).
// The caller reads the entries of each instance itself.
void UPARLSTRP(int& nextrow, int capacity, int in, int iout, int& slot, std::string_view pkg,
               std::string_view type, int& numinst);

// PARAMACTIVE = 0 for every parameter of this type.
void UPARDEACTIVATE(std::string_view type);

// The slot of parameter `name`, which must have type `type`.
void UPARTYPECHECK(std::string_view name, std::string_view type, std::string_view pkg, int& slot, int iout);

// ---- substitution -------------------------------------------------------------

// Adds the value of the parameter in `slot` (times its multiplier arrays) to
// the cells of `a` (ncol*nrow, column fastest) that the parameter's clusters
// of this layer select; zeroflag != 0 clears `a` first.  For a parameter with
// instances only the active instance applies.  count: values added.
void UPARCLUSTERAPPLY(std::span<float> a, int ncol, int nrow, int slot, int layer, int zeroflag, int& count);

// Builds one layer of `a` from every parameter of `type`, lists them and
// prints the layer (label: 24 characters).
void UPARARRLAYER(std::span<float> a, int ncol, int nrow, int layer, std::string_view type, int iout,
                  std::string_view label, int printcode);

// Reads `nrec` activation records ("name [instance] [print code]"),
// activates the parameters and builds `a` from them; prints `a`.
void UPARARRSUB2(std::span<float> a, int ncol, int nrow, int layer, int nrec, int in, int iout,
                 std::string_view type, std::string_view label, std::string_view pkg, int& printcode);

// Reads one activation record of a list parameter and appends the active
// instance's entries, values s1..s2 scaled by the parameter value, behind
// the `nactive` active rows of `rlist` (ldim values a row, maxrows rows).
// Values 1..nread of each row are copied.  `capacity` bounds nactive.
// Messages go to |iout_signed|; the entries and their heading are listed only
// when iout_signed > 0.
void UPARLSTSUB(int in, std::string_view pkg, int iout_signed, std::string_view type, Array<float>& rlist,
                int ldim, int maxrows, int nread, int capacity, int& nactive, int s1, int s2,
                std::string_view label, const std::vector<std::string>& auxnames, int naux);

// As UPARLSTSUB, but only returns the active instance's rows and the value.
// `routine` is named in the message of a parameter activated twice.
void UPARLSTLOC(int in, std::string_view pkg, int iout, std::string_view type, int& first, int& last,
                float& value, const char* routine = "UPARLSTLOC");

// Checks that the parameters of `type` cover every cell of `layer` whose
// IBOUND is not 0; `work` (ncol*nrow) is overwritten.
void UPARARRCK(std::span<float> work, const Array<int>& ibound, int iout, int layer, int ncol, int nlay, int nrow,
               std::string_view type);

// ---- helpers shared with the multiplier, zone and parameter-value readers -----
namespace paramio {

// The open unit `in`; a unit that is not open stops the run.
Unit& input(int in, int iout);
// Next line of unit `in`, cut or padded to 200 characters; the end of the
// file stops the run with a message naming the file.
void read_line(int in, int iout, std::string& line);

// Successive words of one line (the shared word reader).
using Words = WordReader;

}  // namespace paramio

}  // namespace pel
