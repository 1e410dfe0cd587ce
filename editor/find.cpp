#include "editor/find.h"

#include <algorithm>
#include <array>
#include <functional>

namespace zq {
namespace {

// Latin-1 case folding: A-Z and the accented capitals 0xC0-0xDE (not 0xD7).
constexpr std::array<unsigned char, 256> make_fold() {
  std::array<unsigned char, 256> f{};
  for (int i = 0; i < 256; ++i) {
    int c = i;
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

struct FoldHash {
  std::size_t operator()(char c) const { return kFold[static_cast<unsigned char>(c)]; }
};
struct FoldEq {
  bool operator()(char a, char b) const {
    return kFold[static_cast<unsigned char>(a)] == kFold[static_cast<unsigned char>(b)];
  }
};

}  // namespace

long FindInText(std::string_view text, long from, long to, std::string_view what, bool matchCase,
                bool wholeWord) {
  const long n = static_cast<long>(text.size());
  from = std::clamp(from, 0L, n);
  to = std::clamp(to, from, n);
  const long m = static_cast<long>(what.size());
  if (m == 0 || to - from < m) return -1;
  const char* first = text.data() + from;
  const char* last = text.data() + to;
  auto accept = [&](const char* p) {
    if (!wholeWord) return true;
    const long pos = p - text.data();
    if (pos > 0 && is_word_char(static_cast<unsigned char>(text[pos - 1]))) return false;
    if (pos + m < n && is_word_char(static_cast<unsigned char>(text[pos + m]))) return false;
    return true;
  };
  if (matchCase) {
    std::boyer_moore_horspool_searcher s(what.begin(), what.end());
    for (const char* p = first;;) {
      auto [b, e] = s(p, last);
      if (b == last) return -1;
      if (accept(b)) return b - text.data();
      p = b + 1;
    }
  }
  std::boyer_moore_horspool_searcher s(what.begin(), what.end(), FoldHash{}, FoldEq{});
  for (const char* p = first;;) {
    auto [b, e] = s(p, last);
    if (b == last) return -1;
    if (accept(b)) return b - text.data();
    p = b + 1;
  }
}

bool SameText(std::string_view a, std::string_view b, bool matchCase) {
  if (a.size() != b.size()) return false;
  if (matchCase) return a == b;
  return std::equal(a.begin(), a.end(), b.begin(), FoldEq{});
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
