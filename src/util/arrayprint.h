// Array printing (wrap and strip layouts under the real and integer print
// codes), and saving arrays as binary records or as text under a layout.
// Arrays are ncol*nrow blocks, column fastest; a layer of a cell array is
// passed as that layer's block, a cross-section model as its (column, layer)
// block with layer = -1.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pel {

void UPRINTWRAP(std::span<const float> vals, std::string_view text, int kstp, int kper, int ncol, int nrow,
                int layer, int printcode, int iout);
void UPRINTSTRIP(std::span<const float> vals, std::string_view text, int kstp, int kper, int ncol, int nrow,
                 int layer, int printcode, int iout);
void UCOLHEADER(int firstcol, int lastcol, int leadspace, int colsperline, int charspercol, int iout);
void UPRINTLAYERARRAY(std::span<const float> vals, int ncol, int nrow, int layer, int iout, int printcode,
                      std::string_view text);
// Integer arrays under the integer print codes (the integer array reader's
// print uses this).
void UPRINTINTARRAY(std::span<const std::int32_t> vals, int ncol, int nrow, int printcode, int iout);

void USAVEARRAYBIN(std::span<const float> vals, std::string_view text, int kstp, int kper, float pertim,
                   float totim, int ncol, int nrow, int layer, int savunit);
void USAVEARRAYFMT(std::span<const float> vals, std::string_view text, int kstp, int kper, float pertim,
                   float totim, int ncol, int nrow, int layer, int savunit, std::string_view savfmt, int savlbl);
void USAVEINTFMT(std::span<const std::int32_t> vals, std::string_view text, int kstp, int kper, float pertim,
                 float totim, int ncol, int nrow, int layer, int savunit, std::string_view savfmt, int savlbl);

}  // namespace pel
