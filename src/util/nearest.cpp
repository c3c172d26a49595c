// Words near a word: the edit count between two words and the nearest known
// words.
#include "util/nearest.h"

#include <algorithm>

namespace pel {

std::size_t edits_between(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

std::vector<std::string_view> nearest_words(std::string_view word, const std::vector<std::string_view>& known) {
  const std::size_t near = word.size() > 4 ? 2 : 1;
  std::size_t best = near + 1;
  for (const std::string_view w : known) best = std::min(best, edits_between(word, w));
  std::vector<std::string_view> out;
  if (best > near) return out;
  for (const std::string_view w : known)
    if (edits_between(word, w) == best) out.push_back(w);
  return out;
}

}  // namespace pel
