// What a terminal window shows after some output: a small model of a terminal that
// understands what the progress display writes (text, line feeds and carriage returns,
// the cursor moves ESC[nA, ESC[nB, ESC[nC, ESC[nD and the erase ESC[nK), so that tests
// can look at the screen a user would see rather than at the bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class TerminalScreen {
 public:
  // A window `columns` wide; lines are added as the output needs them (nothing scrolls
  // away).
  explicit TerminalScreen(int columns) : columns_(columns) {}

  // Interprets `bytes` (UTF-8; each code point takes one cell). Text reaching the right
  // edge wraps to the next line. Other control sequences are skipped.
  void feed(std::string_view bytes);
  // A narrower or wider window: what is on the screen stays as it is, later text wraps at
  // the new width.
  void resize(int columns) { columns_ = columns; }

  // The lines of the screen without their trailing blanks, without the empty lines at
  // the bottom.
  [[nodiscard]] std::vector<std::string> lines() const;
  // The cursor's line and column, from 0.
  [[nodiscard]] int row() const { return row_; }
  [[nodiscard]] int column() const { return column_; }

 private:
  void put(char32_t c);
  std::u32string& line(int row);
  void control(char final, int count);

  int columns_;
  std::vector<std::u32string> cells_;
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  // An escape sequence being read: its bytes after ESC.
  bool inEscape_ = false;
  std::string escape_;
  // A UTF-8 sequence being read.
  char32_t codePoint_ = 0;
  int continuation_ = 0;
};

}  // namespace test_support
