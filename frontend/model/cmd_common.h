// What every command record of the command-file model shares: the keyword
// loop of its parser, the keywords it keeps as read, single-precision
// comparisons and the default names of tests, items and groups.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kvq::common {
struct KeySpec;  // a keyword of a phase's table (common/text/command_keys.h)
}  // namespace kvq::common

namespace kvq::model {

// Two single-precision values count as equal when they differ by less than
// 2^-23.
constexpr double kFloatTolerance = 1.1920928955078125e-07;
bool FloatEqual(double a, double b);

// The largest and the smallest positive single-precision values.
constexpr float kMaxFloat = 3.4028235e38f;
constexpr float kMinPositiveFloat = 1.1754944e-38f;
constexpr int kMaxInt = 2147483647;
// The largest counts the model holds records or entries for. A command file
// that asks for more is refused with the range message of its keyword
// instead of exhausting memory: tests, variant tests, groups and forms...
constexpr int kMaxParts = 10000;
// ...and items, quadrature points and the entries of any vector.
constexpr int kMaxItems = 1000000;

// The default names: "ITEM%4.4i", "TEST%4.4i", "VTST%4.4i", "GROUP%3.3i".
std::string FormatDefaultItemName(int position);  // position from 0
std::string FormatDefaultTestName(int number, bool variant);  // number as given
std::string FormatDefaultGroupName(int number);

// Keywords of a statement that the phase programs read but the record has no
// field for. They are kept as written ("KEY = value", or "KEY" alone) and
// written back after the record's own keywords.
struct KeptKeywords {
  std::vector<std::string> items;
  void Clear() { items.clear(); }
  void Add(const std::string& key, const std::string& value);
  // Appends one keyword string per kept keyword.
  void AppendTo(std::vector<std::string>& strings, int indent) const;
};

// The keyword loop of every record's parser. The statement text is read up to
// its first ";" outside quotes and parentheses (nothing after it belongs to
// the command). For each item the key is looked up in table: a known key goes
// to handler(slot, key, value), which reads the value and returns false when
// it failed; a key of the phase's table `phase` that `table` leaves out is
// kept as written; any other key shows "Unknown Keyword" with unknown_text (a
// format with one %s for the key).
// A keyword given more than once is read as the phases read it: a list's
// later values follow its earlier ones as one list, a single value or a
// string keeps the first (both with a "Keyword Given Twice" box, as the
// phases' listing warns), and a switch given again changes nothing.
// Returns false when any handler failed, any key was unknown or any keyword
// was given twice with a value.
using KeywordHandler = std::function<bool(int slot, const std::string& key,
                                          const std::string& value)>;
bool ParseKeywordItems(const std::string& statement, const std::string& table,
                       std::span<const common::KeySpec> phase, KeptKeywords& kept,
                       const char* unknown_text, const KeywordHandler& handler);

// A flag keyword counts only when it stands alone (or as "KEY =" with no
// value), as the phase programs read it. A flag written with a value is kept
// as written and does not set the flag. Returns true when the flag is set.
bool TakeFlag(const std::string& key, const std::string& value, KeptKeywords& kept);

// The string value of a keyword, quotes removed; false (after the reader's
// message) when ReadStringValue refuses it.
bool TakeString(const char* command, const std::string& key, const std::string& value,
                std::string& dest, int min_length = 0, int max_length = 0);

// The file name a keyword gives: a string in apostrophes (or quotation
// marks), quotes removed, as the phases read it. A number, a word, an empty
// name ('', on which the phases stop) or a value whose quotes do not close is
// refused with a message: false. A name the programs keep for themselves
// (common/owned_names.h), on which the phases stop too, is said so and kept
// in `dest` as written: false as well.
bool TakeFileName(const char* command, const std::string& key, const std::string& value,
                  std::string& dest);

// The text of the box that refuses `name` as a file of a job because the
// programs keep it for themselves (common/owned_names.h: a lock, a listing,
// a work or plot file, one of ./run's), or because it is a symbolic link
// that leads to such a name (taken in `folder`, the command file's, else in
// the FileNameFolder of the reading), `subject` naming where it is given
// ("The file name for the keyword \"DFName\""); empty for any other name.
// The model's reading and the sheets' fields say it alike.
std::string OwnedFileNameText(const std::string& subject, const std::string& name,
                              const std::string& folder = {});

// The folder of the command file whose names TakeFileName reads while this
// lives (its links are followed from there, as the phases do).
class FileNameFolder {
 public:
  explicit FileNameFolder(const std::string& folder);
  ~FileNameFolder();
  FileNameFolder(const FileNameFolder&) = delete;
  FileNameFolder& operator=(const FileNameFolder&) = delete;

 private:
  std::string before_;
};

// A reference group the phases take: 0 (all groups) to NGROUP. Above that
// the box says so, the value becomes 1 (the default) and the result is
// false. command: its name without ">".
bool CheckReferenceGroup(const char* command, int& reference, int ngroup);

// The writer's small pieces.
std::string IntKeyword(const char* keyword, int value);            // "KEY = %d"
std::string RealKeyword(const char* keyword, float value);         // "KEY = %#.4f" or finer
std::string StringKeyword(const char* keyword, const std::string& value);  // "KEY = '%s'"
// A name (TNAme, GNAme) as the phases read it back: "KEY = 'name'", or, for
// a name with an apostrophe (which would end the quoted string), the name
// as a word: "KEY = Z'SAT12'". A name with an apostrophe that no word can
// hold (a blank, a comma, ...) loses its apostrophes, and the box says so.
// command: its name without ">".
std::string NameKeyword(const char* command, const char* keyword, const std::string& name);

// The phases read a command record up to column 80 and cut the rest, so a
// file name is written only where "KEY = 'name'" and the terminator after it
// end by column 80, with the keyword in column indent + 1. A name too long
// for that is written relative to `folder` (the command file's folder; empty:
// the current folder) when that makes it fit. Otherwise the box says which name does not fit and
// the result is false, `text` then empty. command: its name without ">".
bool FileKeyword(const char* command, const char* keyword, const std::string& name, int indent,
                 std::string& text, const std::string& folder = {});

// Resizes a vector, filling new entries with a value; entries below the new
// size stay.
template <class T>
void ResizeFill(std::vector<T>& v, int n, const T& fill) {
  v.resize(static_cast<std::size_t>(n < 0 ? 0 : n > kMaxItems ? kMaxItems : n), fill);
}

// Quadrature records: at most kMaxParts of them, each of at most
// kMaxQuadPoints points (the phases read no more than 150).
constexpr int kMaxQuadPoints = 1000;

// A product of two counts, limited to kMaxItems.
inline int CountProduct(int a, int b) {
  const long long p = static_cast<long long>(a) * b;
  return p < 0 ? 0 : p > kMaxItems ? kMaxItems : static_cast<int>(p);
}

// Checked element access for the accessors: out-of-range indexes read as the
// fallback and are not written.
template <class T>
T GetChecked(const std::vector<T>& v, int i, T fallback = T()) {
  return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)]
                                                          : fallback;
}
template <class T>
bool SetChecked(std::vector<T>& v, int i, const T& value) {
  if (i < 0 || static_cast<std::size_t>(i) >= v.size()) return false;
  v[static_cast<std::size_t>(i)] = value;
  return true;
}

bool AnyFloatDiffers(const std::vector<float>& v, float value);

}  // namespace kvq::model
