// The checking build (AddressSanitizer and UBSan) keeps the program's
// asserts on: a broken invariant there aborts the run at once instead of
// running on with a wrong index.  Release builds leave them out.
#include <gtest/gtest.h>

#include "util/array.h"
#include "basic/params.h"

#if PELAGOR_SANITIZED && defined(NDEBUG)
#error "the sanitizer build must keep assertions on, but NDEBUG is defined"
#endif

namespace pel {
namespace {

TEST(Assertions, BrokenInvariantsAbortInTheCheckingBuild) {
#ifdef NDEBUG
  EXPECT_FALSE(PELAGOR_SANITIZED) << "asserts are off in a sanitizer build";
  GTEST_SKIP() << "asserts are off in this build type (release)";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // an index outside an array, in code compiled into the test
  EXPECT_DEATH(
      {
        Array<int> a = Array<int>::make(3);
        a(4) = 1;
      },
      "Assertion");
  // an instance number outside the parameter's range, in the program's library
  EXPECT_DEATH(UINSRP(0, 1, 0, 1, 0), "Assertion");
#endif
}

}  // namespace
}  // namespace pel
