// Cell-by-cell budget records.
//
// A budget file is a plain little-endian byte stream: a 36-byte header (time
// step, stress period, 16-character text, columns, rows, layers), then for a
// full record the values; a compact record has the layer count negated and a
// 16-byte second header (record type, step length, time in period, total
// time) before its type's contents.  Header writers leave a note in the
// listing file; entry writers write only their entry.
#include "util/budgetrec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/array.h"
#include "util/fformat.h"
#include "util/phasetime.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

std::size_t count_of(int ncol, int nrow, int nlay = 1) {
  return static_cast<std::size_t>(std::max(ncol, 0)) * static_cast<std::size_t>(std::max(nrow, 0)) *
         static_cast<std::size_t>(std::max(nlay, 0));
}

// The budget unit, which must be open as a writable byte stream.
Unit& budget_unit(int ibdchn) {
  Unit* u = ibdchn > 0 ? units().get(ibdchn) : nullptr;
  if (const char* why = output_unit_problem(u, FileForm::Binary))
    stop_with_listing_message("CANNOT WRITE CELL-BY-CELL BUDGET RECORD ON UNIT " + std::to_string(ibdchn) + ": " +
                              why);
  return *u;
}

// The listing note of a compact-record header writer (none for unit 0 or less).
void compact_note(const char* writer, std::string_view text, int ibdchn, int kstp, int kper, int iout) {
  if (iout <= 0) return;
  Unit& out = units().output(iout);
  std::string fmt = "1X,\"";
  fmt.append(writer);
  fmt.append(" SAVING \"\"\",A16,\"\"\" ON UNIT\",I4,\" AT TIME STEP\",I3,\", STRESS PERIOD\",I4");
  fput(out, fmt, fixed_width(text, 16), ibdchn, kstp, kper);
}

void write_header(Unit& u, int kstp, int kper, std::string_view text, int ncol, int nrow, int nlay) {
  u.write_i4(kstp);
  u.write_i4(kper);
  u.write_text(text, 16);
  u.write_i4(ncol);
  u.write_i4(nrow);
  u.write_i4(nlay);
}

void write_compact_header(Unit& u, int kstp, int kper, std::string_view text, int ncol, int nrow, int nlay,
                          int type, float delt, float pertim, float totim) {
  write_header(u, kstp, kper, text, ncol, nrow, -nlay);
  u.write_i4(type);
  u.write_r4(delt);
  u.write_r4(pertim);
  u.write_r4(totim);
}

void write_reals(Unit& u, std::span<const float> v) {
  if constexpr (std::endian::native == std::endian::little) {
    u.write_bytes(v.data(), v.size() * sizeof(float));
  } else {
    for (float x : v) u.write_r4(x);
  }
}

// The 1-based cell number a record gives for column j, row i, layer k.
std::int32_t cell_number(int ncol, int nrow, int j, int i, int k) {
  return static_cast<std::int32_t>(Shape{ncol, nrow, k}.at(j, i, k) + 1);
}

}  // namespace

void UBUDSV(int kstp, int kper, std::string_view text, int ibdchn, std::span<const float> buff, int ncol, int nrow,
            int nlay, int iout) {
  PhaseScope writing(Phase::Write);
  const std::size_t n = count_of(ncol, nrow, nlay);
  assert(buff.size() >= n);
  Unit& u = budget_unit(ibdchn);
  fput(units().output(iout),
       "1X,\"UBUDSV SAVING \"\"\",A16,\"\"\" ON UNIT\",I3,\" AT TIME STEP\",I3,\", STRESS PERIOD \",I4",
       fixed_width(text, 16), ibdchn, kstp, kper);
  write_header(u, kstp, kper, text, ncol, nrow, nlay);
  write_reals(u, buff.first(n));
}

void UBDSV1(int kstp, int kper, std::string_view text, int ibdchn, std::span<const float> buff, int ncol, int nrow,
            int nlay, int iout, float delt, float pertim, float totim) {
  PhaseScope writing(Phase::Write);
  const std::size_t n = count_of(ncol, nrow, nlay);
  assert(buff.size() >= n);
  Unit& u = budget_unit(ibdchn);
  compact_note("UBDSV1", text, ibdchn, kstp, kper, iout);
  write_compact_header(u, kstp, kper, text, ncol, nrow, nlay, 1, delt, pertim, totim);
  write_reals(u, buff.first(n));
}

void UBDSV2(int kstp, int kper, std::string_view text, int ibdchn, int ncol, int nrow, int nlay, int nlist, int iout,
            float delt, float pertim, float totim) {
  PhaseScope writing(Phase::Write);
  Unit& u = budget_unit(ibdchn);
  compact_note("UBDSV2", text, ibdchn, kstp, kper, iout);
  write_compact_header(u, kstp, kper, text, ncol, nrow, nlay, 2, delt, pertim, totim);
  u.write_i4(nlist);
}

void UBDSV2ENTRY(int ibdchn, int ncol, int nrow, int j, int i, int k, float q) {
  PhaseScope writing(Phase::Write);
  Unit& u = budget_unit(ibdchn);
  u.write_i4(cell_number(ncol, nrow, j, i, k));
  u.write_r4(q);
}

void UBDSV3(int kstp, int kper, std::string_view text, int ibdchn, std::span<const float> buff,
            std::span<const int> ilay, int iopt, int ncol, int nrow, int nlay, int iout, float delt, float pertim,
            float totim) {
  PhaseScope writing(Phase::Write);
  const std::size_t area = count_of(ncol, nrow);
  assert(buff.size() >= area * static_cast<std::size_t>(std::max(nlay, 0)));
  Unit& u = budget_unit(ibdchn);
  compact_note("UBDSV3", text, ibdchn, kstp, kper, iout);
  if (iopt == 1) {
    write_compact_header(u, kstp, kper, text, ncol, nrow, nlay, 4, delt, pertim, totim);
    write_reals(u, buff.first(std::min(area, buff.size())));
    return;
  }
  assert(ilay.size() >= area);
  write_compact_header(u, kstp, kper, text, ncol, nrow, nlay, 3, delt, pertim, totim);
  if constexpr (std::endian::native == std::endian::little) {
    u.write_bytes(ilay.data(), area * sizeof(std::int32_t));
  } else {
    for (std::size_t n = 0; n < area; ++n) u.write_i4(ilay[n]);
  }
  // Each column and row takes its value from the layer its indicator names;
  // an indicator outside 1..nlay gives 0.  Written in blocks through a
  // buffer on the stack: the record writer allocates nothing.
  const Shape s{ncol, nrow, nlay};
  constexpr std::size_t kBlock = 512;
  std::array<float, kBlock> block;
  std::size_t used = 0;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const int k = ilay[s.at(j, i, 1)];
      block[used++] = k >= 1 && k <= nlay ? buff[s.at(j, i, k)] : 0.0f;
      if (used == kBlock) {
        write_reals(u, std::span<const float>(block.data(), used));
        used = 0;
      }
    }
  write_reals(u, std::span<const float>(block.data(), used));
}

void UBDSV4(int kstp, int kper, std::string_view text, int naux, const std::vector<std::string>& auxnames,
            int ibdchn, int ncol, int nrow, int nlay, int nlist, int iout, float delt, float pertim, float totim) {
  PhaseScope writing(Phase::Write);
  Unit& u = budget_unit(ibdchn);
  compact_note("UBDSV4", text, ibdchn, kstp, kper, iout);
  write_compact_header(u, kstp, kper, text, ncol, nrow, nlay, 5, delt, pertim, totim);
  u.write_i4(naux + 1);
  assert(naux <= 0 || auxnames.size() >= static_cast<std::size_t>(naux));
  for (int n = 0; n < naux; ++n)
    u.write_text(static_cast<std::size_t>(n) < auxnames.size() ? std::string_view(auxnames[n]) : std::string_view(),
                 16);
  u.write_i4(nlist);
}

void UBDSV4ENTRY(int ibdchn, int ncol, int nrow, int j, int i, int k, float q, std::span<const float> vals, int naux,
                 int p) {
  PhaseScope writing(Phase::Write);
  Unit& u = budget_unit(ibdchn);
  u.write_i4(cell_number(ncol, nrow, j, i, k));
  u.write_r4(q);
  if (naux <= 0) return;
  // Elements p .. p+naux-1 (1-based) of the entry's values; positions past
  // the end of the row are written as 0 so that the record keeps its layout.
  assert(p >= 1 && static_cast<std::size_t>(p - 1 + naux) <= vals.size());
  for (int n = 0; n < naux; ++n) {
    const long idx = static_cast<long>(p) - 1 + n;
    u.write_r4(idx >= 0 && static_cast<std::size_t>(idx) < vals.size() ? vals[static_cast<std::size_t>(idx)] : 0.0f);
  }
}

}  // namespace pel
