// Streamflow routing, stress-period preparation: item 5, new or reused
// segment records, the activation of segment parameters, the per-segment
// checks, the classification of segments by the source of their inflow,
// the reach values of the period and the checks of the channel data.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>
#include <string>

#include "basic/global.h"
#include "streams/sfr.h"
#include "streams/sfr_detail.h"
#include "util/fformat.h"
#include "basic/params.h"
#include "util/stop.h"
#include "util/units.h"
#include "util/words.h"

namespace pel {
namespace {

using sfrio::blank_lines;

// Checks of each segment: definition count, elevations, priority rules.
void check_segments(Sfr& s, Unit& out, int kper, const InputPlace& where) {
  // SEGREADCNT is how often each segment was defined, by a record read or by a parameter that
  // SGWF2SFR7PARMOV activated. With ISFROPT 0, a count of 0 in the first period only warns, while
  // a count of 2 or more stops the run, since the later definition would have overwritten the
  // earlier one.
  for (int seg = 1; seg <= s.NSS; ++seg) {
    if (s.ISFROPT == 0) {
      const int n = s.SEGREADCNT(seg);
      if (n < 1 && kper == 1) {
        out.write_line("");
        fput(out, "5X,\"*** WARNING ***  INPUT DATA FOR SEGMENT\",I7,\" WERE NOT DEFINED\"", seg);
      } else if (n > 1) {
        stop_with_text_at(out,
                          "\n" + fstr("5X,\"*** ERROR ***  DATA FOR SEGMENT\",I6,\" WERE DEFINED\",I3,"
                                      "\" TIMES (INSTEAD OF ONCE)\"",
                                      seg, n),
                          where);
      }
    }
    // These are the ISFROPT values for which prepare_reaches interpolates slope between rows 8
    // (upstream elevation) and 13 (downstream). Equal elevations fail too, as they give a slope of
    // 0. ICALC 1 and 2 stop on this; the other methods go on after the warning.
    if (s.ISFROPT == 0 || s.ISFROPT == 4 || s.ISFROPT == 5) {
      if (s.SFRSEGVAL(13, seg) >= s.SFRSEGVAL(8, seg)) {
        out.write_line("");
        fput(out,
             "5X,\"*** WARNING *** UPSTREAM ELEVATION IS EQUAL TO OR LOWER THAN DOWNSTREAM ELEVATION FOR SEGMENT "
             "No. \",I6",
             seg);
        const int icalc = s.SFRSEGCODE(1, seg);
        if (icalc == 1 || icalc == 2)
          stop_with_text_at(out,
                            "\n" + fstr("5X,\"*** ERROR ***  SLOPE IS ZERO OR NEGATIVE FOR SEGMENT No.\",I5,"
                                        "\"   SLOPE MUST BE POSITIVE WHEN ICALC IS\",I3",
                                        seg, icalc),
                            where);
      }
    }
    // Held by reference, so each reset below lands in the segment's own record. After this block
    // the priority lies between -3 and 0: a -5 or a 2 becomes 0.
    int& iprior = s.SFRSEGLINK(2, seg);
    if (iprior < -3) {
      out.write_line("");
      fput(out, "5X,\"*** WARNING *** IPRIOR < -3 FOR NSEG =\",I7,/,10X,A", seg,
           "THIS VALUE IS OUT OF RANGE; CODE WILL ASSUME IPRIOR = 0");
      out.write_line("");
      iprior = 0;
    } else if (iprior == -2 && (s.SFRSEGVAL(2, seg) < 0.0f || s.SFRSEGVAL(2, seg) > 1.0f)) {
      out.write_line("");
      fput(out, "5X,\"*** WARNING *** IPRIOR = -2 FOR NSEG =\",I7,\" & FLOW VALUE IS OUT OF RANGE (.0 - 1.);\",/,10X,A",
           seg, "ASSUME NO DIVERSION OF FLOW");
      out.write_line("");
      // For priority -2 the flow value is a fraction, so 1.5 or -0.2 is replaced by 0 and the
      // segment diverts nothing. The priority itself stays -2.
      s.SFRSEGVAL(2, seg) = 0.0f;
    } else if (iprior >= 1) {
      out.write_line("");
      fput(out, "5X,\"*** WARNING *** IPRIOR > 0 FOR NSEG =\",I7,/,10X,A", seg,
           "THIS OPTION NOT YET AVAILABLE; CODE WILL ASSUME IPRIOR = 0");
      out.write_line("");
      iprior = 0;
    }
  }
}

// Class of each segment in SFRSEGCODE row 3: 6 draws from a segment or a
// lake, 7 receives another segment's outflow, 5 neither; the counts printed.
void classify(Sfr& s, Unit& out) {
  // The order of the three passes sets the precedence: 5 for every segment, then 7 for those that
  // receive an outflow, then 6 for those with a source. A diversion that also receives a tributary
  // therefore ends as 6. head_inflow picks the inflow rule from this code.
  for (int seg = 1; seg <= s.NSS; ++seg) s.SFRSEGCODE(3, seg) = 5;
  for (int k = 1; k <= s.NSS; ++k) {
    const int to = s.SFRSEGOUT(k);
    // The range test keeps an outflow number of 0, a negative one or one beyond NSS from being
    // used as a segment index.
    if (to >= 1 && to <= s.NSS) s.SFRSEGCODE(3, to) = 7;
  }
  int count[3] = {0, 0, 0};
  for (int seg = 1; seg <= s.NSS; ++seg) {
    if (s.SFRSEGLINK(1, seg) != 0) s.SFRSEGCODE(3, seg) = 6;
    // Codes 5, 6 and 7 fall on counters 0, 1 and 2, which is the column order of the heading
    // printed below.
    ++count[s.SFRSEGCODE(3, seg) - 5];
  }
  blank_lines(out, 3);
  out.write_line(" CLASSIFICATION & COUNT OF STREAM SEGMENTS BASED ON SOURCE OF INFLOW:");
  out.write_line("");
  out.write_line(std::string(16, ' ') + "HEADWATER     DIVERSION     RECEIVES TRIBUTARY FLOW");
  out.write_line(std::string(16, ' ') + "---------     ---------     -----------------------");
  fput(out, "16X,I6,I15,I16", count[0], count[1], count[2]);
  out.write_line("");
}

// Reach values of the period from the segment data.
void prepare_reaches(Sfr& s, Unit& out, const ModelGlobal& g, const InputPlace& where) {
  const bool interpolated = s.ISFROPT == 0 || s.ISFROPT == 4 || s.ISFROPT == 5;
  int alt_error = 0;
  // Runs on across segments and is never reset: reaches are stored segment by segment, in segment
  // order. A segment with no reaches is skipped without moving it, and the assert below checks the
  // pairing.
  int l = 0;
  for (int seg = 1; seg <= s.NSS; ++seg) {
    const int nreach = s.SFRSEGCODE(4, seg);
    if (nreach <= 0) continue;
    const float len = s.SFRSEGVAL(1, seg);
    // Written as a negated comparison so that a NaN length is refused along with 0 and negative
    // ones; every gradient below divides by it.
    if (!(len > 0.0f))
      stop_input(where,
                 "the length of stream segment " + std::to_string(seg) +
                     " (the sum of its reach lengths) must be greater than 0",
                 value_text(len));
    const int icalc = s.SFRSEGCODE(1, seg);
    float gw = 0.0f, gd = 0.0f, slope = 0.0f, gk = 0.0f, gt = 0.0f;
    // Gradients are upstream minus downstream value per unit length, so a value at distance x is
    // the upstream one minus x times the gradient. Those not needed by the ICALC or ISFROPT in
    // force stay 0.
    if (icalc == 0 || icalc == 1) gw = (s.SFRSEGVAL(9, seg) - s.SFRSEGVAL(14, seg)) / len;
    if (icalc == 0) gd = (s.SFRSEGVAL(10, seg) - s.SFRSEGVAL(15, seg)) / len;
    if (interpolated) {
      slope = (s.SFRSEGVAL(8, seg) - s.SFRSEGVAL(13, seg)) / len;
      gk = (s.SFRSEGVAL(6, seg) - s.SFRSEGVAL(11, seg)) / len;
      gt = (s.SFRSEGVAL(7, seg) - s.SFRSEGVAL(12, seg)) / len;
    }
    float dist = 0.0f;
    for (int r = 1; r <= nreach; ++r) {
      ++l;
      assert(l <= s.NSTRM && s.SFRREACHIDX(4, l) == seg);
      const float rl = s.SFRREACHVAL(1, l);
      // Distance from the segment's head to the reach's midpoint. With reaches of 40 and 60 in a
      // segment of 100, x is 20 and then 70; a bed falling from 10 to 5 has slope 0.05 and gives
      // reach elevations 9.0 and 6.5.
      const float x = dist + 0.5f * rl;
      dist += rl;
      // The segment's row 3 value is a total, shared out by reach length: a reach of 40 in a
      // segment of 100 takes 0.4 of it.
      s.SFRREACHVAL(12, l) = rl / len * s.SFRSEGVAL(3, seg);
      if (interpolated) {
        const float k = s.SFRSEGVAL(6, seg) - x * gk;
        const float t = s.SFRSEGVAL(7, seg) - x * gt;
        s.SFRREACHVAL(2, l) = slope;
        s.SFRREACHVAL(3, l) = s.SFRSEGVAL(8, seg) - x * slope;
        s.SFRREACHVAL(4, l) = s.SFRREACHVAL(3, l) - t;
        s.SFRREACHVAL(6, l) = k;
        s.SFRREACHVAL(8, l) = t;
        // The flag is handed to each later call and, once set, stays 1 for the remaining reaches
        // of all segments.
        if (SGWF2SFR7ALTCHK(g.LAYTHKVAR(s.SFRREACHIDX(1, l)), l, alt_error) > 0) alt_error = 1;
      } else if (r == 1) {
        // Here the reach values come from input, so the segment's upstream elevation is worked
        // back from its first reach: half a reach length up the slope from the midpoint. Length
        // 40, slope 0.05 and elevation 9 give 10.
        s.SFRSEGVAL(8, seg) = 0.5f * rl * s.SFRREACHVAL(2, l) + s.SFRREACHVAL(3, l);
      }
      if (s.SFRREACHVAL(8, l) < 1.0e-15f) {
        out.write_line("");
        fput(out,
             "\" *** WARNING *** STREAMBED THICKNESSFOR SEGMENT \",I10,\" REACH \",I10,\" IS \",E11.4,"
             "\" WHICH IS ZERO OR LESS. \",/,A",
             seg, r, s.SFRREACHVAL(8, l), " VALUE MUST BE GREATER THAN ZERO-- IT HAS BEEN RESET TO 1.0");
        s.SFRREACHVAL(8, l) = 1.0f;
      }
      // Read back from the reach record rather than taken from the interpolation, so that both
      // input styles share the code below and the conductance divides by the thickness after any
      // reset to 1.0.
      const float k = s.SFRREACHVAL(6, l), t = s.SFRREACHVAL(8, l);
      const float et = s.SFRSEGVAL(4, seg), ppt = s.SFRSEGVAL(5, seg);
      float width = 1.0f, depth = 1.0f;
      // With ICALC 0 and 1 the width is known before routing, so evaporation, precipitation and
      // conductance can include it here. Only ICALC 0 also has a known depth, hence a stage above
      // the streambed; ICALC 1 starts with the stage at the streambed.
      if (icalc == 0 || icalc == 1) {
        width = s.SFRSEGVAL(9, seg) - x * gw;
        if (icalc == 0) depth = s.SFRSEGVAL(10, seg) - x * gd;
        s.SFRREACHVAL(13, l) = et * rl * width;
        s.SFRREACHVAL(14, l) = rl * ppt * width;
        s.SFRREACHVAL(15, l) = icalc == 0 ? s.SFRREACHVAL(3, l) + depth : s.SFRREACHVAL(3, l);
        if (interpolated) s.SFRREACHVAL(16, l) = rl * k * width / t;
        // Keeps the depth of the latest ICALC 0 reach handled; land_surface_mode adds it to the
        // streambed elevation when it sets the stage again.
        if (icalc == 0) s.LASTDEPTH = depth;
      } else if (icalc >= 2 && icalc <= 4) {
        // For these methods the width depends on the flow, so evaporation and precipitation are
        // stored per unit width, and the conductance uses the placeholder width of 1.0.
        s.SFRREACHVAL(13, l) = et * rl;
        s.SFRREACHVAL(14, l) = rl * ppt;
        s.SFRREACHVAL(15, l) = s.SFRREACHVAL(3, l);
        if (interpolated) s.SFRREACHVAL(16, l) = width * rl * k / t;
      } else {
        out.write(fstr("\" icalc problem, < 0 or > 4: segment\",I6,\" has ICALC\",I6", seg, icalc));
        USTOPMSG("icalc problem, < 0 or > 4", kExitInputError);
      }
      s.SFRREACHVAL(5, l) = width;
      s.SFRREACHVAL(7, l) = depth;
    }
  }
}

// Cross sections, roughness and flow tables of the segments.
void check_channels(Sfr& s, Unit& out, const InputPlace& where) {
  for (int seg = 1; seg <= s.NSS; ++seg) {
    if (s.SFRSEGCODE(1, seg) != 2) continue;
    if (std::abs(s.SFRXSECPTS(1, seg)) > 1.0e-7f)
      stop_with_text_at(out,
                        " \n" + fstr("\" *** ERROR *** EIGHT POINT CROSS SECTION FOR STREAM SEGMENT\",I7,"
                                     "\" DOES NOT BEGIN WITH ZERO FOR FIRST VALUE --PROGRAM STOPPING\"",
                                     seg),
                        where);
    // A cross section holds its eight horizontal distances in rows 1 to 8 and the matching heights
    // in rows 9 to 16, so the height of point k is in row 8 + k, and the message gives that row
    // number.
    for (int k = 1; k <= 8; ++k) {
      if (s.SFRXSECPTS(k, seg) < 0.0f)
        stop_with_text_at(out,
                          " \n" + fstr("\" *** ERROR *** STREAM SEGMENT\",I7,\" HAS A NEGATIVE X DISTANCE FOR POINT\",I6,"
                                       "\" INPUT VALUE IS\",E11.3,/,A",
                                       seg, k, s.SFRXSECPTS(k, seg),
                                       " ALL VALUES MUST BE POSITIVE WITH FIRST X VALUE STARTING AT EXTREME LEFT EDGE "
                                       "OF SECTION LOOKING DOWNSTREAM PROGRAM STOPPING"),
                          where);
      if (s.SFRXSECPTS(8 + k, seg) < 0.0f)
        stop_with_text_at(out,
                          " \n" + fstr("\" *** ERROR *** STREAM SEGMENT\",I7,\" HAS A NEGATIVE Z DISTANCE FOR POINT\",I6,"
                                       "\" INPUT VALUE IS\",E11.3,/,A",
                                       seg, 8 + k, s.SFRXSECPTS(8 + k, seg),
                                       " ALL VALUES MUST BE POSITIVE RELATIVE TO STREAMBED ELEVATION "),
                          where);
    }
  }
  auto roughness = [&](std::string_view text, float v) {
    stop_with_text_at(out, std::string(text) + "\n\n" + fstr("\" VALUE IS\",1PE11.3", v) + "\n PROGRAM STOPPING\n",
                      where);
  };
  for (int seg = 1; seg <= s.NSS; ++seg) {
    const int icalc = s.SFRSEGCODE(1, seg);
    if (icalc == 1 && s.SFRSEGVAL(16, seg) <= 0.0f)
      roughness("*** ERROR *** ROUGHNESS COEFFICIENT WHEN ICALC = 1 IS LESS THAN OR EQUAL TO ZERO",
                s.SFRSEGVAL(16, seg));
    if (icalc == 2 && s.SFRSEGVAL(16, seg) <= 0.0f)
      roughness("*** ERROR *** ROUGHNESS COEFFICIENT FOR CHANNEL WHEN ICALC =2 IS LESS THAN OR EQUAL TO ZERO",
                s.SFRSEGVAL(16, seg));
    if (icalc == 2 && s.SFRSEGVAL(17, seg) <= 0.0f)
      roughness("*** ERROR *** ROUGHNESS COEFFICIENT FOR BANK WHEN ICALC =2 IS LESS THAN OR EQUAL TO ZERO",
                s.SFRSEGVAL(17, seg));
  }
  for (int seg = 1; seg <= s.NSS; ++seg) {
    if (s.SFRSEGCODE(1, seg) != 4) continue;
    const int n = s.SFRSEGCODE(2, seg);
    // The table is one column of 3n values: n flows, then n depths, then n widths. With n = 3 the
    // flows are in rows 1 to 3, the depths in 4 to 6 and the widths in 7 to 9. SGWF2SFR7PARMOV
    // copies the same 3n rows.
    float* q = &s.SFRQDWTABLE(1, seg);
    float* d = q + n;
    float* w = q + 2 * n;
    auto first_value = [&](float& v, std::string_view what, float reset, std::string_view reset_text) {
      if (v > 0.0f) return;
      out.write_line("");
      fput(out,
           "\" *** WARNING *** FIRST \",A,\" VALUE IN TABLE OF FLOW VERSUS DEPTH AND WIDTH IS LESS THAN OR EQUAL TO "
           "ZERO FOR SEGMENT NUMBER\",I7,/,\" VALUE SHOULD BE GREATER THAN ZERO-- IT HAS BEEN RESET TO \",A,"
           "\" BUT MAY CAUSE INSTABILITY\"",
           what, seg, reset_text);
      v = reset;
    };
    // The resets come before the comparisons, so the second entry is tested against the reset
    // value: flows of 0 and 0.05 become 0.1 and 0.05, and the run stops on the second.
    first_value(q[0], "FLOW", 0.1f, "0.1");
    first_value(d[0], "DEPTH", 0.01f, "0.01");
    first_value(w[0], "WIDTH", 1.0f, "1.0");
    for (int i = 2; i <= n; ++i) {
      auto rising = [&](const float* v, std::string_view what) {
        if (v[i - 1] > v[i - 2]) return;
        stop_with_text_at(out,
                          "\n" + fstr("\" *** ERROR *** SEGMENT NUMBER\",I7,\"HAS SPECIFIED \",A,\" VALUE OF\",1PE11.2,"
                                      "\" IN LOCATION\",I6,\" THAT IS LESS THAN OR EQUAL TO PRECEDING VALUE\",/,"
                                      "\" \",A,\" VALUES MUST BE GREATER THAN PRECEDING VALUE IN TABLE-- PROGRAM "
                                      "STOPPING\"",
                                      seg, what, v[i - 1], i, what),
                          where);
      };
      // Flow and depth must rise strictly, and an equal neighbour stops the run. Width may stay
      // level, and a drop in it only warns.
      rising(q, "FLOW");
      rising(d, "DEPTH");
      if (w[i - 1] < w[i - 2]) {
        out.write_line("");
        fput(out,
             "\" *** WARNING *** SEGMENT NUMBER\",I7,\" HAS SPECIFIED WIDTH VALUE OF\",1PE11.2,\" IN LOCATION\",I6,"
             "\" THAT IS LESS THAN PRECEDING VALUE\",/,\" FOR MOST CHANNELS, WIDTH NORMALLY INCREASES WITH FLOW\"",
             seg, w[i - 1], i);
      }
    }
  }
  blank_lines(out, 3);
}

// Reach elevations and slopes below land surface (second item-5 value 2 or
// -2): the downstream elevation of a segment ahead of a diversion is read as
// a depth below the top of the model, and the reaches of every diversion are
// placed below the land surface.
void land_surface_mode(Sfr& s, Unit& out, const ModelGlobal& g, const InputPlace& where) {
  // Layer index 0 of BOTELEV is the top of the model, here at the column and row of reach r.
  auto top = [&](int r) { return g.BOTELEV(s.SFRREACHIDX(3, r), s.SFRREACHIDX(2, r), 0); };
  auto seg_of = [&](int r) { return s.SFRREACHIDX(4, r); };
  auto num = [&](int r) { return s.SFRREACHIDX(5, r); };
  auto len = [&](int r) { return s.SFRREACHVAL(1, r); };
  auto source = [&](int seg) { return s.SFRSEGLINK(1, seg); };
  for (int r = 1; r <= s.NSTRM - 1; ++r) {
    const int seg = seg_of(r);
    if (seg > 1 && source(seg - 1) > 0 && num(r) == 1) s.SFRSEGVAL(13, seg - 1) = top(r) - s.SFRSEGVAL(13, seg - 1);
  }
  for (int seg = 1; seg <= s.NSS; ++seg) {
    const int src = source(seg);
    if (src <= 0) continue;
    const float ls = s.SFRSEGVAL(1, seg);
    if (!(ls > 0.0f))
      stop_input(where,
                 "the land-surface mode needs a length greater than 0 of diversion segment " + std::to_string(seg),
                 value_text(ls));
    float run = 0.0f;
    for (int r = 1; r <= s.NSTRM; ++r) {
      const int rs = seg_of(r);
      if (source(rs) != src) continue;
      const float m = run + 0.5f * len(r);
      run += len(r);
      const float d = num(r) == 1 ? top(r) - s.SFRSEGVAL(8, rs) : 0.0f;
      s.SFRREACHVAL(3, r) = top(r) - d + ((d - s.SFRSEGVAL(13, rs)) / ls) * m;
      s.SFRREACHVAL(4, r) =
          s.SFRREACHVAL(3, r) - s.SFRSEGVAL(7, seg) + ((s.SFRSEGVAL(7, seg) - s.SFRSEGVAL(12, seg)) / ls) * m;
      s.SFRREACHVAL(15, r) = s.SFRSEGCODE(1, seg) == 0 ? s.SFRREACHVAL(3, r) + s.LASTDEPTH : s.SFRREACHVAL(3, r);
    }
  }
  for (int seg = 1; seg <= s.NSS; ++seg) {
    const int src = source(seg);
    if (src <= 0) continue;
    // The first and last reach of the whole network are left out because the slope reads both
    // neighbours, r - 1 and r + 1.
    for (int r = 2; r <= s.NSTRM - 1; ++r) {
      if (source(seg_of(r)) != src) continue;
      float rise = s.SFRREACHVAL(3, r - 1) - s.SFRREACHVAL(3, r + 1);
      // Distance between the midpoints of the two neighbours: half of each plus the whole reach
      // between them. Lengths 10, 20 and 30 give 20 + 20 = 40.
      float run = (len(r - 1) + len(r + 1)) / 2.0f + len(r);
      // The reach before a segment's first one belongs to another segment, so the slope starts at
      // the segment's upstream elevation instead, and the run is the reach itself plus half of the
      // next.
      if (num(r) == 1) {
        rise = s.SFRSEGVAL(8, seg_of(r)) - s.SFRREACHVAL(3, r + 1);
        run = len(r + 1) / 2.0f + len(r);
      }
      // A reach number that drops at the next reach marks r as the last of its segment. This
      // cannot hold together with the case above, because a number of 1 has no lower successor.
      if (num(r + 1) < num(r)) {
        rise = s.SFRREACHVAL(3, r - 1) - top(r) + s.SFRSEGVAL(13, seg_of(r));
        run = len(r - 1) / 2.0f + len(r);
      }
      if (!(run > 0.0f))
        stop_input(where, "the land-surface mode needs reach lengths greater than 0 around reach " +
                              std::to_string(num(r)) + " of segment " + std::to_string(seg_of(r)));
      float slope = rise / run;
      // The floor also catches level and rising beds, whose slope comes out as 0 or negative.
      if (slope < 1.0e-7f) {
        fput(out, R"(" SLOPE FOR SEGMENT AND REACH ",1X,I5,1X,I5,"IS LESS THAN 1.0E-07: SETTING SLOPE TO 1.0E-06 ")",
             seg_of(r), num(r));
        slope = 1.0e-6f;
      }
      s.SFRREACHVAL(2, r) = slope;
    }
  }
  blank_lines(out, 3);
}

}  // namespace

// ---- stress-period preparation -----------------------------------------------------------

void GWF2SFR7RP(int in, int lak, int kper, int grid) {
  // The grid has to be selected first: the package data, model data and listing unit fetched next
  // are those of the current grid.
  SGWF2SFR7SETPTR(grid);
  Sfr& s = sfr();
  const ModelGlobal& g = gbl();
  Unit& out = grid_listing();
  Unit& u = input_unit(in, InputPlace{}, "SFR file");
  InputPlace item5 = place_of(u);

  // In a first period without parameters no item 5 is read here, and the counts and print codes
  // already in the package data stay in force. Messages then cite the unit's present place instead
  // of a record's.
  if (kper > 1 || s.NSFRPAR > 0) {
    sfrio::Record rec(u);
    s.SFRNSEGREAD = rec.i();
    s.SFRPRTINPUT = rec.i();
    s.SFRPRTRESULT = rec.i();
    // The parameter count is a field of the record only when parameters were declared; otherwise
    // it is set to 0 and not looked for.
    s.SFRNPARUSE = s.NSFRPAR > 0 ? rec.i() : 0;
    item5 = rec.place();
  }
  if (s.SFRNSEGREAD > s.NSS)
    stop_with_text_at(out, "\n CANNOT SPECIFY MORE THAN NSS STREAM SEGMENTS\n", item5);

  if (s.SFRNSEGREAD < 0) {
    if (kper == 1)
      stop_with_text_at(out, "\n\n  ***  STREAM SEGMENTS MUST BE DEFINED FOR FIRST STRESS PERIOD; CODE STOPPING ***\n",
                        item5);
    if (s.NSFRPAR > 0) {
      out.write_line("");
      out.write_line(" REUSING STREAM SEGMENT DATA FROM LAST STRESS PERIOD");
      const ParamData& p = par();
      // Segments defined by parameters active in the last period get their count back to 0, or
      // activating them again would count 2 and stop check_segments. This must come before
      // UPARDEACTIVATE, since the active flags tell which parameters to visit.
      for (int ip = 1; ip <= p.NPARAMS; ++ip) {
        if (!param_type_is(p.PARAMTYPE(ip), "SFR") || p.PARAMACTIVE(ip) <= 0) continue;
        for (int c = p.PARAMLOC(1, ip); c <= p.PARAMLOC(2, ip); ++c) {
          // In the parameter columns, those beyond NSS, row 3 holds the number of the segment the
          // record defines; in columns 1 to NSS it holds the class set by classify.
          const int seg = s.SFRSEGCODE(3, c);
          if (seg >= 1 && seg <= s.NSS) s.SEGREADCNT(seg) = 0;
        }
      }
    } else {
      // Without parameters both ways out return here, ahead of the checks, the classification and
      // the interpolation of reach values, which all stand from the earlier period.
      if (s.SFRUNSATFLG == 0) {
        out.write_line("");
        out.write_line(" REUSING STREAM SEGMENT DATA FROM LAST STRESS PERIOD");
        return;
      }
      if (s.SFRPRTINPUT == 2 || s.SFRPRTINPUT == -2) land_surface_mode(s, out, g, item5);
      return;
    }
  } else {
    // The first period keeps its counts, since without parameters its records were read, and
    // counted, before this routine runs.
    if (kper > 1) s.SEGREADCNT.fill(0);
    if (s.SFRNSEGREAD > 0 && (s.NSFRPAR > 0 || kper > 1)) SGWF2SFR7RDSEG(s.SFRNSEGREAD, 1, in, 1, kper);
  }

  if (s.NSFRPAR > 0) {
    // Flags left from the last period must go first, because SGWF2SFR7PARMOV stops on a parameter
    // that is already active. The same test catches a parameter named twice in one period.
    UPARDEACTIVATE("SFR");
    for (int n = 1; n <= s.SFRNPARUSE; ++n) SGWF2SFR7PARMOV(in);
  }

  // The first period without parameters holds the NSS records read with
  // the reaches, whatever its first item-5 value: they are checked and
  // prepared like any other period's.
  const bool prepare = s.SFRNSEGREAD >= 1 || s.NSFRPAR > 0 || kper == 1;
  if (prepare) {
    const InputPlace where = place_of(u);
    // Preparation follows the parameters, whose records set the sources, outflows and counts
    // examined here. check_segments goes ahead of the rest so that they work with the corrected
    // priorities and flows.
    s.LASTDEPTH = 0.0f;
    check_segments(s, out, kper, where);
    classify(s, out);
    sfr_build_links(s);
    // Codes of 0 and below print the segment table. So -2 gives both the table and the
    // land-surface mode, and 2 gives the mode without the table.
    if (s.SFRPRTINPUT < 1) SGWF2SFR7PRTSEG(s.NSS, 1, kper);
    prepare_reaches(s, out, g, where);
    check_channels(s, out, where);
  }
  // Has to follow prepare_reaches: it overwrites the slopes, elevations and stages of the
  // diversions' reaches and uses the LASTDEPTH left there.
  if (s.SFRPRTINPUT == 2 || s.SFRPRTINPUT == -2) land_surface_mode(s, out, g, item5);
  sfr_unsat_period(s, kper);
  if (lak > 0 && s.NSTRM > 0) sfr_lake_tables(s);
  // The list of tabular inflow files follows the first period's segment data.
  if (kper == 1 && SFRRUN.NTABINFLOW > 0) sfr_read_tabular_inflows(s, u, out);
}

// ---- activation of one segment parameter --------------------------------------------------

void SGWF2SFR7PARMOV(int in) {
  Sfr& s = sfr();
  ParamData& p = par();
  const int iout = gbl().LISTUNIT;
  Unit& out = grid_listing();
  std::string line;
  paramio::read_line(in, iout, line);
  WordReader w(line, in, iout);
  const InputPlace where = w.place();
  const std::string name(w.next());
  out.write_line("");
  out.write_line(" Parameter:  " + fixed_width(name, 10));
  int ip = 0;
  UPARTYPECHECK(name, "SFR", "SFR", ip, iout);
  // Counts the columns of all instances together; the division below turns it into the columns of
  // one instance.
  int ncol = p.PARAMLOC(2, ip) - p.PARAMLOC(1, ip) + 1;
  const int ninst = p.PARAMLOC(3, ip);
  int k = 1;
  if (ninst >= 1) {
    if (ncol % ninst != 0)
      stop_input(where,
                 "parameter " + std::string(trim(name)) + " holds " + std::to_string(ncol) +
                     " segment records, which do not divide into its " + std::to_string(ninst) + " instances");
    ncol /= ninst;
    std::string inst(w.next());
    if (inst.empty())
      stop_with_text_at(out, "\n Blank instance name in the SFR  file for parameter " + name + "\n", where);
    out.write_line("   Instance:  " + inst);
    // The listing has shown the name as typed; from here on the upper-case form is looked up, and
    // quoted if it is not found.
    USTRUPPER(inst);
    // PARAMLOC row 4 is the 1-based position of the parameter's first instance name, hence the 1
    // taken off for the span.
    const auto names = p.INSTNAME.flat().subspan(static_cast<std::size_t>(p.PARAMLOC(4, ip) - 1),
                                                 static_cast<std::size_t>(ninst));
    k = name_number(names, ninst, inst);
    if (k == 0)
      stop_with_text_at(out,
                        "\n The SFR  file specifies undefined instance \"" + inst + "\" for parameter " + name + "\n",
                        where);
  }
  if (p.PARAMACTIVE(ip) > 0)
    stop_with_text_at(out,
                      "\n *** ERROR: PARAMETER \"" + name +
                          "\" HAS ALREADY BEEN ACTIVATED THIS STRESS PERIOD\n -- STOP EXECUTION (SGWF2SFR7PARMOV)\n",
                      where);
  // The flag stores the instance number, or 1 for a parameter without instances, so any value
  // above 0 means active.
  p.PARAMACTIVE(ip) = k;

  // Instances lie one after another in equal blocks. A parameter in columns 21 to 26 with 2
  // instances has 3 columns each, so instance 2 covers 24 to 26.
  const int c0 = p.PARAMLOC(1, ip) + (k - 1) * ncol;
  const int c1 = c0 + ncol - 1;
  for (int j = c0; j <= c1; ++j) {
    // A column outside the array yields segment 0 instead of being read, and then fails the test
    // below. All columns are checked before the copying loop changes any segment.
    const int seg = j >= 1 && j <= s.SFRSEGDIM ? s.SFRSEGCODE(3, j) : 0;
    if (j <= s.NSS || j > s.SFRSEGDIM || seg < 1 || seg > s.NSS)
      stop_input(where,
                 "parameter " + std::string(trim(name)) + " must define stream segments 1 to " +
                     std::to_string(s.NSS) + " in columns " + std::to_string(s.NSS + 1) + " to " +
                     std::to_string(s.SFRSEGDIM),
                 "segment " + std::to_string(seg) + " in column " + std::to_string(j));
  }
  const float value = p.PARAMVALUE(ip);
  for (int j = c0; j <= c1; ++j) {
    const int t = s.SFRSEGCODE(3, j);
    const int icalc = s.SFRSEGCODE(1, j);
    // Two parameters that define the same segment bring this to 2, which check_segments reports
    // when ISFROPT is 0.
    ++s.SEGREADCNT(t);
    // Row 3 of SFRSEGCODE is left out of the copy: it holds the segment number in column j but the
    // class in column t.
    s.SFRSEGCODE(1, t) = icalc;
    s.SFRSEGOUT(t) = s.SFRSEGOUT(j);
    s.SFRSEGLINK(1, t) = s.SFRSEGLINK(1, j);
    if (s.SFRSEGLINK(1, j) > 0) s.SFRSEGLINK(2, t) = s.SFRSEGLINK(2, j);
    // Copying starts at row 2 because row 1 is the segment's length, the sum of its reach lengths,
    // which a parameter does not define.
    for (int r = 2; r <= 5; ++r) s.SFRSEGVAL(r, t) = s.SFRSEGVAL(r, j);
    if (icalc == 1) {
      s.SFRSEGVAL(16, t) = s.SFRSEGVAL(16, j);
    } else if (icalc == 2) {
      s.SFRSEGVAL(16, t) = s.SFRSEGVAL(16, j);
      s.SFRSEGVAL(17, t) = s.SFRSEGVAL(17, j);
    } else if (icalc == 3) {
      // The ranges copied below end at rows 8 and 13 for ICALC 3, so its width and depth
      // coefficients are taken here.
      for (int r : {9, 10, 14, 15}) s.SFRSEGVAL(r, t) = s.SFRSEGVAL(r, j);
    } else if (icalc == 4) {
      s.SFRSEGCODE(2, t) = s.SFRSEGCODE(2, j);
    }
    // Last upstream row to copy: 10 for ICALC 0 (width and depth), 9 for ICALC 1 (width only), 8
    // for the others. The downstream values sit five rows further on, so their range ends at 15,
    // 14 or 13.
    const int m1 = icalc == 1 ? 9 : (icalc >= 2 ? 8 : 10);
    for (int r = 6; r <= m1; ++r) s.SFRSEGVAL(r, t) = s.SFRSEGVAL(r, j);
    // The parameter value multiplies the hydraulic conductivity at both ends, here and in row 11,
    // so the interpolated reach values scale alike. The factor is applied to a fresh copy and
    // column j stays unscaled, so it does not build up over periods: 2.0 with value 3 gives 6.0
    // each time.
    s.SFRSEGVAL(6, t) *= value;
    for (int r = 11; r <= m1 + 5; ++r) s.SFRSEGVAL(r, t) = s.SFRSEGVAL(r, j);
    s.SFRSEGVAL(11, t) *= value;
    if (icalc == 2)
      for (int r = 1; r <= 16; ++r) s.SFRXSECPTS(r, t) = s.SFRXSECPTS(r, j);
    if (icalc == 4)
      for (int r = 1; r <= 3 * s.SFRSEGCODE(2, j); ++r) s.SFRQDWTABLE(r, t) = s.SFRQDWTABLE(r, j);
  }
}

}  // namespace pel
