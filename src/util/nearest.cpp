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

namespace {

// The entries of `known` fewest edits from what was written in their place
// (`written(entry)`), a slip of one key at most (two where what was written
// has more than four characters); empty when none is that near.
template <class Written>
std::vector<std::string_view> nearest_entries(const std::vector<std::string_view>& known, Written written) {
  std::vector<std::string_view> out;
  std::size_t best = 0;
  for (const std::string_view w : known) {
    const std::string text = written(w);
    const std::size_t near = text.size() > 4 ? 2 : 1;
    const std::size_t e = edits_between(text, w);
    if (e > near || (!out.empty() && e > best)) continue;
    if (out.empty() || e < best) out.clear();
    best = e;
    out.push_back(w);
  }
  return out;
}

}  // namespace

std::vector<std::string_view> nearest_words(std::string_view word, const std::vector<std::string_view>& known) {
  return nearest_entries(known, [word](std::string_view) { return std::string(word); });
}

std::vector<std::string_view> nearest_phrases(const std::vector<std::string>& words,
                                              const std::vector<std::string_view>& known) {
  const auto start = [&words](std::string_view phrase) {
    const std::size_t n = static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' ')) + 1;
    std::string s;
    for (std::size_t k = 0; k < n; ++k) s += (k ? " " : "") + (k < words.size() ? words[k] : std::string());
    return s;
  };
  for (const std::string_view phrase : known)
    if (start(phrase) == phrase) return {};
  return nearest_entries(known, start);
}

}  // namespace pel
