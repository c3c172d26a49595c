// Shared pieces of the interbed packages; see interbed.h.
#include "subsidence/interbed.h"

#include "basic/global.h"
#include "basic/namefile.h"
#include "util/arrayprint.h"
#include "basic/cbcstep.h"
#include "util/cbcout.h"
#include "util/fformat.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {

void check_interbed_save_unit(int unit, const InputPlace& where, std::string_view what) {
  if (unit == kNameFileUnit)
    stop_input(where, what, std::to_string(unit) + ": it is the unit of the name file");
  check_data_unit(unit, where, what, true, UnitUse::Output);
}

void print_interbed_array(std::span<const float> a, std::string_view label, int kstp, int kper, int layer, int code) {
  const ModelGlobal& g = gbl();
  if (code < 0)
    UPRINTSTRIP(a, label, kstp, kper, g.NCOL, g.NROW, layer, -code, g.LISTUNIT);
  else
    UPRINTWRAP(a, label, kstp, kper, g.NCOL, g.NROW, layer, code, g.LISTUNIT);
}

void save_interbed_array(std::span<const float> a, std::string_view label, int kstp, int kper, int layer, int unit) {
  const ModelGlobal& g = gbl();
  const BasicData& b = bas();
  USAVEARRAYBIN(a, label, kstp, kper, b.PERTIME, b.TOTIM, g.NCOL, g.NROW, layer, unit);
}

bool interbed_cbc_due(int unit) { return unit > 0 && bas().ICBCFL != 0; }

void write_interbed_cbc(int unit, int kstp, int kper, std::string_view text, std::span<const float> buff) {
  if (!interbed_cbc_due(unit)) return;
  CbcStep s = cbc_save_step(unit, kstp, kper, gbl(), bas());
  s.mode = CbcMode::Full;
  cbc_write_array(s, text, buff);
}

std::string read_interbed_line(Unit& u, std::string_view what) {
  std::string line;
  if (!u.read_line(line)) {
    InputPlace p = place_of(u);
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
    const int col = w.column();
    if (w.next().empty())
      stop_input(w.place(), std::string(what) + ": " + std::to_string(n) + " numbers expected, " +
                                std::to_string(n - m) + " missing");
    w.set_column(col);
    v[static_cast<std::size_t>(m)] = w.next_int();
  }
  return v;
}

void echo_interbed_layers(std::span<const int> layers) {
  std::string line;
  for (std::size_t m = 0; m < layers.size(); ++m) {
    line += fstr("I4", layers[m]);
    if ((m + 1) % 25 == 0 || m + 1 == layers.size()) {
      grid_listing().write_line(" " + line);
      line.clear();
    }
  }
}

void stop_interbed(std::string_view text) { stop_with_text(grid_listing(), text); }

}  // namespace pel
