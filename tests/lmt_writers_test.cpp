// The link file's writers called in the test process on a hand-made grid:
// what they do with package data no input reaches them with (a layer outside
// the grid), and the record layouts byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "basic/global.h"
#include "boundary/ets.h"
#include "link/lmt.h"
#include "link/lmt_writers.h"
#include "support/linkfile.h"
#include "support/pkgfixture.h"
#include "util/units.h"

namespace pel {
namespace {

constexpr int kNcol = 3, kNrow = 2, kNlay = 2, kLink = 60;

class LinkWriters : public test::PackageTest {
 protected:
  LinkWriters() : PackageTest(kNcol, kNrow, kNlay) {}
  void SetUp() override {
    PackageTest::SetUp();
    ModelGlobal& g = gbl();
    g.DELR = Array<float>::make(kNcol);
    g.DELC = Array<float>::make(kNrow);
    g.DELR.fill(10.0f);
    g.DELC.fill(10.0f);
    g.NPER = 1;
  }
  // A link file on kLink in form `fmt`, with its header, ready for step 1.
  LmtData& open_link(int fmt) {
    open_output(kLink, "link.ftl", fmt == kLinkBinary ? FileForm::Binary : FileForm::Formatted);
    LmtData& d = LMTDATA.create();
    d.LNKFMT = fmt;
    d.rec = std::make_unique<LinkRecords>(*units().get(kLink), fmt);
    d.layers.assign(kNcol * kNrow, 0);
    const std::array<std::int32_t, kLinkHeaderInts> h{};
    d.rec->header(h);
    d.rec->set_step(1, 1, kNcol, kNrow, kNlay);
    return d;
  }
  test::LinkFile read_link(LmtData& d) {
    d.rec->flush_buffer();
    units().close(kLink);
    return test::read_link_file(dir.file("link.ftl"), d.LNKFMT == kLinkFormatted);
  }
};

TEST_F(LinkWriters, ALayerOutsideTheGridIsWrittenAsLayerZeroWithRateZero) {
  // Segmented evapotranspiration from given layers; the package's layer of
  // column (2, 1) is then set to 7, which no cell of the grid has.
  input("2 0 0 1\n1 1 1 1\nCONSTANT 10\nCONSTANT 0.001\nCONSTANT 8\nCONSTANT 1\n");
  GWF2ETS7ALP(kIn, 1);
  GWF2ETS7RPSS(kIn, 1);
  ETSDATA->a.LAYER.flat()[1] = 7;
  ETSDATA->a.LAYER.flat()[2] = -1;
  gbl().HNEW.fill(10.0);  // at the surface: the full rate, 0.1 a column
  LmtData& d = open_link(kLinkBinary);
  SGWF2LMT7ETS(d, 1, 1, 1);
  const test::LinkFile f = read_link(d);
  ASSERT_EQ(f.records.size(), 1u);
  const test::LinkRecord& r = f.records[0];
  EXPECT_EQ(r.label, "ETS");
  EXPECT_EQ(r.layers, (std::vector<int>{1, 0, 0, 1, 1, 1}));
  const std::vector<float> want = {-0.1f, 0.0f, 0.0f, -0.1f, -0.1f, -0.1f};
  ASSERT_EQ(r.values.size(), want.size());
  for (std::size_t c = 0; c < want.size(); ++c) EXPECT_NEAR(r.values[c], want[c], 1e-7) << "column " << c;
  EXPECT_TRUE(has_line(" WARNING: 2 column(s) of the ETS layer array name no layer of the grid;"));
}

TEST_F(LinkWriters, RecordsHaveTheirLayoutByteForByte) {
  // Header 11 + 21 x 4 bytes; an array record 36 + 4 per cell; a list
  // record 40 + 16 per entry; an areal record 36 + 8 per column.
  LmtData& d = open_link(kLinkBinary);
  const std::vector<float> cells(kNcol * kNrow * kNlay, 2.5f);
  d.rec->array("QXX", cells);
  d.rec->list_begin("CNH", 2);
  d.rec->list_entry(1, 2, 3, -4.0f);
  d.rec->list_entry(2, 1, 1, 0.5f);
  d.rec->list_end();
  const std::vector<float> rates(kNcol * kNrow, 1.0f);
  d.rec->areal("RCH", {}, rates);
  d.rec->flush_buffer();
  units().close(kLink);
  const std::string bytes = dir.read("link.ftl");
  EXPECT_EQ(bytes.size(), 95u + (36u + 4u * 12u) + (40u + 2u * 16u) + (36u + 8u * 6u));
  EXPECT_EQ(bytes.substr(0, 11), "MT3D4.00.00");
  EXPECT_EQ(bytes.substr(95 + 20, 16), "QXX             ");
  const test::LinkFile f = test::parse_link_file(bytes, false);
  ASSERT_EQ(f.records.size(), 3u);
  EXPECT_EQ(f.records[1].entries[0].k, 1);
  EXPECT_EQ(f.records[1].entries[0].j, 3);
  EXPECT_EQ(f.records[1].entries[0].q, -4.0f);
  EXPECT_EQ(f.records[2].layers, std::vector<int>(6, 1));
}

}  // namespace
}  // namespace pel
