// Shared module data: per-grid save and restore, shared storage of handles.
#include <gtest/gtest.h>

#include "basic/global.h"

namespace pel {
namespace {

TEST(SharedModules, SaveRestoreShareStorage) {
  create_shared_modules();
  gbl().NLAY = 3;
  gbl().STRT = Array<float>::make(2, 2, 3);
  gbl().DDREFHEAD = gbl().STRT;  // second handle on the same storage
  SGWF2BAS7SAVEPTR(1);
  // Until DDREFERENCE, a change of STRT is seen through DDREFHEAD.
  gbl().STRT(1, 2, 3) = 5.0f;
  EXPECT_EQ(gbl().DDREFHEAD(1, 2, 3), 5.0f);
  // A restore after a save gives back the same module and its data.
  SGWF2BAS7SETPTR(1);
  EXPECT_EQ(gbl().NLAY, 3);
  EXPECT_EQ(gbl().STRT(1, 2, 3), 5.0f);
  // The restart unit is outside the records.
  RESTARTUNIT = 44;
  SGWF2BAS7SETPTR(1);
  EXPECT_EQ(RESTARTUNIT, 44);
  RESTARTUNIT = 0;
  // DDREFHEAD with storage of its own is independent of STRT.
  gbl().DDREFHEAD = Array<float>::make(2, 2, 3);
  gbl().STRT(1, 1, 1) = 9.0f;
  EXPECT_EQ(gbl().DDREFHEAD(1, 1, 1), 0.0f);
  GWF2BAS7DEALLOC(1);
  EXPECT_FALSE(GLOBALSAVE.active());
  EXPECT_FALSE(GLOBALSAVE.saved(1));
}

TEST(SharedModules, ArrayBoundsAndLayout) {
  // BOTELEV(1:ncol, 1:nrow, 0:nbot): index 0 is the top of layer 1.
  auto bot = Array<float>::make_bounds({1, 1, 0}, {3, 2, 5});
  bot(3, 2, 0) = 1.0f;
  bot(1, 1, 4) = 2.0f;
  EXPECT_EQ(bot.size(), 30u);
  EXPECT_EQ(bot[5], 1.0f);   // last cell of index 0
  EXPECT_EQ(bot[24], 2.0f);  // first cell of index 4
  // Column fastest.
  auto a = Array<int>::make(4, 3, 2);
  a(2, 1, 1) = 1;
  a(1, 2, 1) = 2;
  a(1, 1, 2) = 3;
  EXPECT_EQ(a[1], 1);
  EXPECT_EQ(a[4], 2);
  EXPECT_EQ(a[12], 3);
  Shape s{4, 3, 2};
  EXPECT_EQ(s.at(1, 1, 2), 12u);
  EXPECT_EQ(s.cells(), 24u);
}

}  // namespace
}  // namespace pel
