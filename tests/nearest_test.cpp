// The words and phrases near what a user wrote, for the messages that say
// what to write instead.
#include "util/nearest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pel {
namespace {

using Words = std::vector<std::string_view>;

TEST(NearestWords, ASlipOfOneKeyOrTwoInALongerWord) {
  const Words types = {"WEL", "DRN", "RIV", "GHB", "RCH", "EVT", "BCF6", "LPF", "PCG"};
  struct Case {
    std::string_view written;
    Words nearest;
  };
  for (const Case& c : std::vector<Case>{
           {"WLE", {"WEL"}},          // two keys swapped: one edit
           {"RVI", {"RIV"}},
           {"BCF", {"BCF6"}},         // one left out
           {"XYZ", {}},               // nothing near
           {"PC", {"PCG"}},
           {"GBH", {"GHB"}},
           {"DR", {"DRN"}},
           {"LPFF", {"LPF"}},
       }) {
    SCOPED_TRACE(std::string(c.written));
    EXPECT_EQ(nearest_words(c.written, types), c.nearest);
  }
  // two edits only for a word of more than four characters
  EXPECT_EQ(nearest_words("BUGDTE", Words{"BUDGET"}), (Words{"BUDGET"}));
  EXPECT_EQ(nearest_words("BGET", Words{"BUDGET"}), Words{});
}

TEST(NearestPhrases, EachPhraseAgainstAsManyWordsAsItHas) {
  const Words block = {"PRINT HEAD", "PRINT DRAWDOWN", "PRINT BUDGET", "SAVE HEAD",
                       "SAVE DRAWDOWN", "SAVE BUDGET", "SAVE IBOUND", "PERIOD"};
  struct Case {
    std::vector<std::string> words;
    Words nearest;
  };
  for (const Case& c : std::vector<Case>{
           {{"PRINT", "BUGDET", ""}, {"PRINT BUDGET"}},
           {{"SAVE", "HAED", "1"}, {"SAVE HEAD"}},
           {{"PERIDO", "1", "STEP"}, {"PERIOD"}},
           {{"PRINT", "HEAD", "X"}, {}},      // a known phrase as it stands: the slip is elsewhere
           {{"PERIOD", "1", "STP"}, {}},
           {{"WRITE", "BUDGET", ""}, {}},     // too far from every phrase
           {{"SAVE", "", ""}, {}},
       }) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    EXPECT_EQ(nearest_phrases(c.words, block), c.nearest);
  }
}

}  // namespace
}  // namespace pel
