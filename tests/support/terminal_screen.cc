/*
 * Interprets terminal output one byte at a time and keeps the resulting screen as rows of code
 * points. feed deals first with an open escape sequence, then with an open UTF-8 sequence, then
 * with plain bytes; it passes characters to put and cursor or erase commands to control. The
 * parsing state lives in members, so a sequence may be split between two calls. lines turns the
 * rows back into UTF-8.
 */
#include "tests/support/terminal_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace test_support {
namespace {

// Picks the shortest form for the code point: U+2026 takes three bytes, E2 80 A6.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

void TerminalScreen::feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (inEscape_) {
      escape_ += ch;
      if (escape_.front() == ']') {
        // An operating-system command, ended by BEL or by ESC "\".
        if (byte == 0x07 || escape_.ends_with("\x1b\\")) inEscape_ = false;
      } else if (escape_.size() == 1 && ch != '[') {
        inEscape_ = false;  // a two-byte escape: skipped
      } else if (escape_.size() > 1 && byte >= 0x40 && byte <= 0x7E) {
        // Reached only after the opening "[", which itself lies in the range of final bytes and
        // would otherwise end the sequence at once. For "[2K" the parameters are "2". Anything but
        // digits, such as "1;1", makes the whole sequence ignored.
        const std::string parameters = escape_.substr(1, escape_.size() - 2);
        const bool plain = std::all_of(parameters.begin(), parameters.end(),
                                       [](char c) { return std::isdigit(c) != 0; });
        // -1 stands for a missing number, because the default differs by command: 1 for moves, 0
        // for erasing.
        if (plain) control(ch, parameters.empty() ? -1 : std::atoi(parameters.c_str()));
        inEscape_ = false;
      }
      continue;
    }
    if (continuation_ > 0) {
      codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
      if (--continuation_ == 0) put(codePoint_);
      continue;
    }
    if (byte == 0x1B) {
      inEscape_ = true;
      escape_.clear();
    } else if (byte == '\n') {
      // A line feed keeps the column; only a carriage return goes back to column 0.
      ++row_;
      pendingWrap_ = false;
    } else if (byte == '\r') {
      column_ = 0;
      pendingWrap_ = false;
    } else if (byte >= 0xF0) {
      // The lead byte holds the top bits and tells how many bytes follow. The tests run from the
      // highest range down, so each needs only a lower bound.
      codePoint_ = byte & 0x07;
      continuation_ = 3;
    } else if (byte >= 0xE0) {
      codePoint_ = byte & 0x0F;
      continuation_ = 2;
    } else if (byte >= 0xC0) {
      codePoint_ = byte & 0x1F;
      continuation_ = 1;
    } else if (byte >= 0x20 && byte != 0x7F) {
      put(byte);
    }
  }
}

void TerminalScreen::put(char32_t c) {
  // The wrap waits until another character arrives. A line that exactly fills the width and is
  // followed by "\r\n" therefore takes one row, not two.
  if (pendingWrap_) {
    ++row_;
    column_ = 0;
    pendingWrap_ = false;
  }
  std::u32string& cells = line(row_);
  // Fills the gap with blanks when the cursor was moved right past the end of the text.
  if (cells.size() <= static_cast<std::size_t>(column_)) cells.resize(column_ + 1, U' ');
  cells[static_cast<std::size_t>(column_)] = c;
  // The comparison also covers a cursor left beyond the edge by a resize to a narrower window.
  if (column_ + 1 >= columns_) {
    pendingWrap_ = true;
  } else {
    ++column_;
  }
}

// Adds rows on demand, which may move the existing ones, so a reference is good only until the
// next call. The row must not be negative; control stops upward moves at 0.
std::u32string& TerminalScreen::line(int row) {
  if (cells_.size() <= static_cast<std::size_t>(row)) cells_.resize(row + 1);
  return cells_[static_cast<std::size_t>(row)];
}

void TerminalScreen::control(char final, int count) {
  const int n = count < 1 ? 1 : count;
  pendingWrap_ = false;
  switch (final) {
    case 'A':
      row_ = std::max(0, row_ - n);
      break;
    case 'B':
      row_ += n;
      break;
    case 'C':
      column_ = std::min(columns_ - 1, column_ + n);
      break;
    case 'D':
      column_ = std::max(0, column_ - n);
      break;
    case 'K': {
      std::u32string& cells = line(row_);
      const int mode = count < 0 ? 0 : count;
      if (mode == 2) {
        cells.clear();
      } else if (mode == 1) {
        for (int i = 0; i <= column_ && i < static_cast<int>(cells.size()); ++i) cells[i] = U' ';
      } else if (static_cast<int>(cells.size()) > column_) {
        // Cutting the row equals blanking it, since lines drops trailing blanks and put fills gaps
        // again.
        cells.resize(static_cast<std::size_t>(column_));
      }
      break;
    }
    default:
      break;
  }
}

// Empty rows between others are kept, so an index in the result is still the row number.
std::vector<std::string> TerminalScreen::lines() const {
  std::vector<std::string> out;
  for (const std::u32string& cells : cells_) {
    std::string text;
    for (char32_t c : cells) appendUtf8(text, c);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out.push_back(text);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

}  // namespace test_support
