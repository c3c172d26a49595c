// The parameter-value file: names and values that replace the values of
// named parameters wherever the packages define them.
//
//   SGWF2BAS7PVAL    reads the file into the first slots of par(); called at
//                    the end of the basic package's allocate-and-read, after
//                    the multiplier and zone arrays.
//   SGWF2BAS7PVALCK  stops the run when a name of the file was never defined
//                    by a package; the driver calls it once, after every
//                    package's allocate-and-read and before stress period 1.
#pragma once

namespace pel {

// `slot` is the PVAL slot of the file-type table; its PKGUNIT entry is the
// unit (0: no file, NPVAL = 0).  The file is closed after the read.
void SGWF2BAS7PVAL(int slot);

void SGWF2BAS7PVALCK();

}  // namespace pel
