// Cell-by-cell budget records: full-array records and compact records of
// types 1 to 5, little-endian with no record markers, with their listing
// notes.  Budget routines do not call these directly: they go through the
// mode and writers of util/cbcout.h.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

void UBUDSV(int kstp, int kper, std::string_view text, int ibdchn, std::span<const float> buff, int ncol, int nrow,
            int nlay, int iout);
void UBDSV1(int kstp, int kper, std::string_view text, int ibdchn, std::span<const float> buff, int ncol, int nrow,
            int nlay, int iout, float delt, float pertim, float totim);
void UBDSV2(int kstp, int kper, std::string_view text, int ibdchn, int ncol, int nrow, int nlay, int nlist, int iout,
            float delt, float pertim, float totim);
void UBDSV2ENTRY(int ibdchn, int ncol, int nrow, int j, int i, int k, float q);
// buff (ncol,nrow,nlay); ilay (ncol,nrow) layer indicators; iopt 1 = type 4.
void UBDSV3(int kstp, int kper, std::string_view text, int ibdchn, std::span<const float> buff,
            std::span<const int> ilay, int iopt, int ncol, int nrow, int nlay, int iout, float delt, float pertim,
            float totim);
void UBDSV4(int kstp, int kper, std::string_view text, int naux, const std::vector<std::string>& auxnames,
            int ibdchn, int ncol, int nrow, int nlay, int nlist, int iout, float delt, float pertim, float totim);
// vals: the entry's row of the value table; its elements p .. p+naux-1
// (1-based) are the auxiliary values written.
void UBDSV4ENTRY(int ibdchn, int ncol, int nrow, int j, int i, int k, float q, std::span<const float> vals,
                 int naux, int p);

}  // namespace pel
