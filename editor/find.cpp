/*
 * Finds plain text in Latin-1 bytes with a scan that reads both sides through a 256-entry table,
 * the identity when case counts and the folding one when it does not. ToLatin1 yields one byte per
 * UTF-16 unit, so the length of a match equals that of the typed text. SameText folds through the
 * same table and so agrees with the search. The find state and both histories are function-local
 * statics handed out by reference, so a change made by one caller is seen by the others.
 */
#include "editor/find.h"

#include <algorithm>
#include <array>

namespace zq {
namespace {

// Latin-1 case folding: A-Z and the accented capitals 0xC0-0xDE (not 0xD7).
constexpr std::array<unsigned char, 256> make_fold() {
  std::array<unsigned char, 256> f{};
  for (int i = 0; i < 256; ++i) {
    int c = i;
    // Adding 32 takes 'A' (0x41) to 'a' (0x61) and 0xC0 to 0xE0. The multiplication sign 0xD7
    // would otherwise fold to the division sign 0xF7.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 32;
    f[i] = static_cast<unsigned char>(c);
  }
  return f;
}
constexpr auto kFold = make_fold();

bool is_word_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

constexpr std::array<unsigned char, 256> make_identity() {
  std::array<unsigned char, 256> f{};
  for (int i = 0; i < 256; ++i) f[i] = static_cast<unsigned char>(i);
  return f;
}
constexpr auto kIdentity = make_identity();

}  // namespace

long FindInText(std::string_view text, long from, long to, std::string_view what, bool matchCase,
                bool wholeWord) {
  const long n = static_cast<long>(text.size());
  from = std::clamp(from, 0L, n);
  // A reversed range becomes empty here and gives -1 below.
  to = std::clamp(to, from, n);
  const long m = static_cast<long>(what.size());
  if (m == 0 || to - from < m) return -1;
  auto accept = [&](const char* p) {
    if (!wholeWord) return true;
    const long pos = p - text.data();
    // Neighbours come from the whole text, so a word running across from or to is still rejected.
    if (pos > 0 && is_word_char(static_cast<unsigned char>(text[pos - 1]))) return false;
    if (pos + m < n && is_word_char(static_cast<unsigned char>(text[pos + m]))) return false;
    return true;
  };
  // Boyer-Moore-Horspool over bytes, compared through a case table.
  const auto& fold = matchCase ? kIdentity : kFold;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* w = reinterpret_cast<const unsigned char*>(what.data());
  std::array<long, 256> skip;
  skip.fill(m);
  // For "abab" a gets 1, b gets 2 and other bytes 4. The final byte is left out, since its
  // distance of 0 would stop the scan from advancing.
  for (long i = 0; i + 1 < m; ++i) skip[fold[w[i]]] = m - 1 - i;
  const unsigned char lastFolded = fold[w[m - 1]];
  for (long j = from; j + m <= to;) {
    const unsigned char c = fold[t[j + m - 1]];
    if (c == lastFolded) {
      long k = m - 2;
      while (k >= 0 && fold[t[j + k]] == fold[w[k]]) --k;
      if (k < 0 && accept(text.data() + j)) return j;
    }
    j += skip[c];
  }
  return -1;
}

bool SameText(std::string_view a, std::string_view b, bool matchCase) {
  if (a.size() != b.size()) return false;
  if (matchCase) return a == b;
  return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
    return kFold[static_cast<unsigned char>(x)] == kFold[static_cast<unsigned char>(y)];
  });
}

std::string ToLatin1(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (QChar c : text) out.push_back(c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?');
  return out;
}

}  // namespace zq

ZQEDITSTATE& ZQGetEditState() {
  static ZQEDITSTATE state;
  return state;
}

QStringList& ZQFindHistory() {
  static QStringList history;
  return history;
}

QStringList& ZQReplaceHistory() {
  static QStringList history;
  return history;
}

void ZQAddToHistory(QStringList& history, const QString& text) {
  const qsizetype i = history.indexOf(text);
  if (i >= 0) history.removeAt(i);
  history.prepend(text);
}
