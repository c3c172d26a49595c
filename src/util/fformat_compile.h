// A format text compiled to its items, once per text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pel {

// A compiled format text.
class Format {
 public:
  struct Item;  // opaque compiled item
  // Compile `text` (with or without the outer parentheses), cached by text.
  // An invalid text ends the run through the stop path with a message that
  // shows the text and where it went wrong.
  static const Format& get(std::string_view text);
  // Compile without stopping: false and a reason when the text is invalid.
  static bool try_compile(std::string_view text, Format& out, std::string& error);

  Format();
  ~Format();
  Format(Format&&) noexcept;
  Format& operator=(Format&&) noexcept;

  const std::string& text() const { return text_; }
  const std::vector<Item>& items() const;
  int reversion_point() const { return reversion_; }  // item index where resumption starts

 private:
  std::string text_;
  std::unique_ptr<std::vector<Item>> items_;
  int reversion_ = 0;
};

}  // namespace pel
