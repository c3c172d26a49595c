// The nearest words to a word that is none of the words a reader knows, for
// the messages that say what to write instead (a file type, an output
// control word).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

// The number of edits (a character inserted, left out or changed, or two
// neighbouring characters swapped) that make `a` into `b`.
std::size_t edits_between(std::string_view a, std::string_view b);

// The words of `known` a slip of one key away from `word` (two for a word
// of more than four characters), the fewest edits first found; empty when
// none is that near.
std::vector<std::string_view> nearest_words(std::string_view word, const std::vector<std::string_view>& known);

// The same for a line of several words (`words`, its first words, upper
// case) and the phrases of `known` ("PRINT BUDGET"), each phrase against as
// many of the words as it has; empty as well when the words start with one
// of the phrases as it stands (the slip is then elsewhere on the line).
std::vector<std::string_view> nearest_phrases(const std::vector<std::string>& words,
                                              const std::vector<std::string_view>& known);

}  // namespace pel
