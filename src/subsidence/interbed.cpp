// Shared pieces of the interbed packages; see interbed.h.
#include "subsidence/interbed.h"

#include <algorithm>

#include "basic/global.h"
#include "basic/namefile.h"
#include "util/arrayprint.h"
#include "basic/cbcstep.h"
#include "util/cbcout.h"
#include "util/fformat.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

// Gives the interbed packages their common input, checking, budget and output steps. Line readers
// fetch integers from a package's unit; the output-control routines turn those into a table of
// flags per time step and then check the save units which that table uses. Grid sizes, step counts
// and heads come from the shared model data, so these routines work on the grid that is current
// when they are called. Input that breaks a rule ends in a stop routine with a message instead of
// an error code.
void check_interbed_save_unit(int unit, const InputPlace& where, std::string_view what) {
  if (unit == kNameFileUnit)
    stop_input(where, what, std::to_string(unit) + ": it is the unit of the name file");
  check_data_unit(unit, where, what, true, UnitUse::Output);
}

void print_interbed_array(std::span<const float> a, std::string_view label, int kstp, int kper, int layer, int code) {
  const ModelGlobal& g = gbl();
  if (code < 0)
    UPRINTSTRIP(a, label, kstp, kper, g.NCOL, g.NROW, layer, code_magnitude(code), g.LISTUNIT);
  else
    UPRINTWRAP(a, label, kstp, kper, g.NCOL, g.NROW, layer, code, g.LISTUNIT);
}

// The record carries the period and total times current at the call, so save before the clock
// moves to the next step.
void save_interbed_array(std::span<const float> a, std::string_view label, int kstp, int kper, int layer, int unit) {
  const ModelGlobal& g = gbl();
  const BasicData& b = bas();
  USAVEARRAYBIN(a, label, kstp, kper, b.PERTIME, b.TOTIM, g.NCOL, g.NROW, layer, unit);
}

// A caller can ask this before filling a buffer, as the IBS budget does, and skip the work when no
// record is due.
bool interbed_cbc_due(int unit) { return unit > 0 && bas().ICBCFL != 0; }

void write_interbed_cbc(int unit, int kstp, int kper, std::string_view text, std::span<const float> buff) {
  // Tested again here, so a caller may call without asking first.
  if (!interbed_cbc_due(unit)) return;
  CbcStep s = cbc_save_step(unit, kstp, kper, gbl(), bas());
  s.mode = CbcMode::Full;
  cbc_write_array(s, text, buff);
}

std::string read_interbed_line(Unit& u, std::string_view what) {
  std::string line;
  if (!u.read_line(line)) {
    InputPlace p = place_of(u);
    // The line that was wanted lies one past the last one read, so the message names that place.
    ++p.line;
    stop_input(p, what, kEndOfFile);
  }
  return line;
}

std::string interbed_data_line(int in) {
  std::string line;
  USKIPCOMMENTS(in, gbl().LISTUNIT, line, 0);
  line += ' ';
  return line;
}

std::vector<int> read_interbed_ints(int in, int n, std::string_view what) {
  std::string line = interbed_data_line(in);
  WordReader w(line, in, gbl().LISTUNIT);
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int m = 0; m < n; ++m) {
    // Checked before each number, so a short line is not filled up with zeros. With n 5 and three
    // words on the line, the loop stops at m 3 and reports 2 missing.
    if (!w.has_word())
      stop_input(w.place(), std::string(what) + ": " + std::to_string(n) + " numbers expected, " +
                                std::to_string(n - m) + " missing");
    v[static_cast<std::size_t>(m)] = w.next_int();
  }
  return v;
}

std::vector<int> read_interbed_words(int in, int n) {
  std::string line = interbed_data_line(in);
  WordReader w(line, in, gbl().LISTUNIT);
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int& x : v) x = w.next_int();
  return v;
}

// The number of pointers decides how many integers are taken. The whole line is read before the
// first field changes.
void read_interbed_fields(int in, std::initializer_list<int*> fields) {
  const std::vector<int> v = read_interbed_words(in, static_cast<int>(fields.size()));
  std::size_t m = 0;
  for (int* f : fields) *f = v[m++];
}

void echo_interbed_layers(std::span<const int> layers) {
  std::string line;
  for (std::size_t m = 0; m < layers.size(); ++m) {
    line += fstr_field("I4", layers[m]);
    // One test covers both a full line and the end of the list, so 50 layers give two lines and no
    // empty third. An empty list writes nothing.
    if ((m + 1) % 25 == 0 || m + 1 == layers.size()) {
      grid_listing().write_line(" " + line);
      line.clear();
    }
  }
}

// Call it once per block, after the block is read and while the head array holds the starting
// heads. The coefficients are scaled in place, so a second call would multiply by the area again.
void prepare_nodelay_block(std::span<float> crit, std::span<float> elastic, std::span<float> virgin, int L) {
  ModelGlobal& g = gbl();
  const CellView v = cell_view(g);
  for (int i = 1; i <= g.NROW; ++i)
    for (int j = 1; j <= g.NCOL; ++j) {
      const std::size_t p = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(g.NCOL) + (j - 1);
      const float area = g.DELC(i) * g.DELR(j);
      // A coefficient of 0.001 in a cell of 100 by 50 becomes a capacity of 5, the volume released
      // per unit fall in head.
      elastic[p] *= area;
      virgin[p] *= area;
      const double h = v.hnew[v.shape.at(j, i, L)];
      if (below_critical(h, crit[p])) crit[p] = static_cast<float>(h);
    }
}

void interbed_step_offsets(Array<int>& stepoff) {
  const ModelGlobal& g = gbl();
  stepoff = Array<int>::make(std::max(g.NPER, 1));
  stepoff.fill(0);
  // Running sum of the earlier periods: step counts 1, 10, 5 give offsets 0, 1, 11.
  for (int p = 2; p <= g.NPER; ++p) stepoff(p) = stepoff(p - 1) + g.NSTEPS(p - 1);
}

void apply_interbed_record(std::vector<std::uint8_t>& table, int width, std::span<const int> v,
                           const Array<int>& stepoff) {
  const ModelGlobal& g = gbl();
  if (g.NPER < 1) return;  // a run without stress periods has no step to flag
  // The last period is clamped first and then caps the first one: a range of 5 to 3 in a run of 10
  // periods becomes 3 to 3.
  const int p2 = std::clamp(v[1], 1, g.NPER);
  const int p1 = std::min(std::clamp(v[0], 1, g.NPER), p2);
  for (int kper = p1; kper <= p2; ++kper) {
    const int ns = g.NSTEPS(kper);
    // Clamped anew for each period, since their lengths differ. Steps 1 to 99 therefore cover the
    // whole of each period in the range.
    const int s2 = std::clamp(v[3], 1, ns);
    const int s1 = std::min(std::clamp(v[2], 1, ns), s2);
    for (int kstp = s1; kstp <= s2; ++kstp) {
      // Start of the step's row of flags: offset 11, step 2 and width 3 give (11 + 2 - 1) * 3 =
      // 36.
      const std::size_t col = static_cast<std::size_t>(stepoff(kper) + kstp - 1) * static_cast<std::size_t>(width);
      for (int f = 0; f < width; ++f) {
        const int x = v[static_cast<std::size_t>(4 + f)];
        // A negative value matches neither test and keeps what earlier records left, so the
        // records must be applied in input order.
        if (x > 0) table[col + static_cast<std::size_t>(f)] = 1;
        if (x == 0) table[col + static_cast<std::size_t>(f)] = 0;
      }
    }
  }
}

void check_interbed_save_units(const std::vector<std::uint8_t>& table, int width, std::span<const int> save_units,
                               std::span<const char* const> outputs, std::string_view package,
                               const InputPlace& where) {
  const std::size_t w = static_cast<std::size_t>(width), steps = table.size() / w;
  for (std::size_t n = 0; n < outputs.size(); ++n) {
    bool used = false;
    // Flags stand in pairs, print then save, so output n has its save flag at 2n + 1 counted from
    // 0. The width must therefore be at least twice the number of outputs.
    for (std::size_t st = 0; st < steps && !used; ++st) used = table[st * w + 2 * n + 1] != 0;
    if (used)
      check_interbed_save_unit(save_units[n], where,
                               std::string(package) + " unit for saving " + outputs[n] +
                                   " (a save flag of the output-control records asks for it) must be a writable "
                                   "DATA(BINARY) file");
  }
}

void read_interbed_output_control(int in, int records, std::size_t total_steps, int width, std::string_view package,
                                  std::span<const char* const> echo, std::span<const char* const> outputs,
                                  std::span<int> prtfmt, std::span<int> savunit, Array<int>& stepoff,
                                  std::vector<std::uint8_t>& table) {
  interbed_step_offsets(stepoff);
  // Room for at least one step, so the table is not empty even when the run has none.
  table.assign(static_cast<std::size_t>(width) * std::max<std::size_t>(total_steps, 1), 0);
  // Without records the flags stay 0, and the caller's formats and units keep their values.
  if (records <= 0) return;
  const std::size_t n = outputs.size();
  const std::vector<int> codes = read_interbed_words(in, static_cast<int>(2 * n));
  // Taken before the records are read, so that a complaint about a save unit points to the line
  // that named it.
  const InputPlace codes_at = place_of(input_unit(in, {}, "package input"));
  for (std::size_t k = 0; k < n; ++k) {
    // The line alternates format and unit: the first output has codes[0] and codes[1], the second
    // codes[2] and codes[3].
    prtfmt[k] = codes[2 * k];
    savunit[k] = codes[2 * k + 1];
  }
  Unit& out = grid_listing();
  out.write_line("");
  for (std::size_t m = 0; m < 2 * n; ++m) fput(out, "A,I4", std::string(echo[m]), codes[m]);
  for (int r = 0; r < records; ++r)
    apply_interbed_record(table, width, read_interbed_words(in, 4 + width), stepoff);
  // Waits until the last record is applied, because a later record can clear a save flag that an
  // earlier one set.
  check_interbed_save_units(table, width, savunit, outputs, package, codes_at);
}

// Counts and checks in one pass, so a caller that gets a total back also knows that no period
// after the first is steady.
std::int64_t interbed_steps_of_run() {
  const ModelGlobal& g = gbl();
  std::int64_t total = 0;
  for (int p = 1; p <= g.NPER; ++p) {
    total += g.NSTEPS(p);
    if (g.SSFLAG(p) != 0 && p >= 2)
      stop_interbed(fstr("1X,A,/,1X,A", "SUBSIDENCE CANNOT BE USED IN SIMULATIONS IN WHICH STRESS PERIODS OTHER THAN THE ",
                         " FIRST ARE STEADY-STATE. SIMULATION ABORTED."));
  }
  return total;
}

void stop_interbed(std::string_view text) { stop_with_text(grid_listing(), text); }

}  // namespace pel
