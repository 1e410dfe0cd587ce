/*
 * Tells from the last part of a path, without looking at the disk, whether the programs keep that
 * name for themselves and in what role. owned_kind tries its tests in a fixed order, whole names
 * first, then marks at the start, within or at the end of the name, then the extension, and the
 * first match decides. owned_role turns the kind into its words through kOwnedRoles.
 */
#include "common/files/owned_names.h"

#include <algorithm>

namespace kvq::common {

// A row's place must equal the value of its enumerator: owned_role indexes by that value and
// doesn't compare the kind field, so a row out of order would give the wrong words.
const std::array<OwnedRole, 12> kOwnedRoles = {{
    {OwnedKind::None, "", ""},
    {OwnedKind::JobLock, "the lock file of a job", "THE LOCK FILE OF A JOB"},
    {OwnedKind::FolderLock, "the lock file of the folder's runs", "THE LOCK FILE OF THE FOLDER'S RUNS"},
    {OwnedKind::PartFile, "a new file of a result being written",
     "A NEW FILE OF A RESULT BEING WRITTEN"},
    {OwnedKind::KeptListing, "the copy of a listing or plot file kept over a run",
     "THE COPY OF A LISTING OR PLOT FILE KEPT OVER A RUN"},
    {OwnedKind::Console, "the console of a phase run by ./run", "THE CONSOLE OF A PHASE RUN BY ./run"},
    {OwnedKind::RunStatus, "the exit status of a phase run by ./run",
     "THE EXIT STATUS OF A PHASE RUN BY ./run"},
    {OwnedKind::RunProbe, "the test file of a run's folder", "THE TEST FILE OF A RUN'S FOLDER"},
    {OwnedKind::Listing, "the listing of a phase", "THE LISTING OF A PHASE"},
    {OwnedKind::Scratch, "a work file of a job", "A WORK FILE OF A JOB"},
    {OwnedKind::Interface, "the interface file of a job", "THE INTERFACE FILE OF A JOB"},
    {OwnedKind::PlotFile, "a plot file of the folder", "A PLOT FILE OF THE FOLDER"},
}};

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && same_letters(s.substr(0, head.size()), head);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && same_letters(s.substr(s.size() - tail.size()), tail);
}

// Empty text is refused, so a name that stops right after ".kvq-" isn't taken for one with a
// process id.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The last part of a path, as the phases read a name field.
std::string_view file_part(std::string_view path) {
  while (!path.empty() && (path.back() == ' ' || path.back() == '\0')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

OwnedKind owned_kind(std::string_view path) {
  const std::string_view name = file_part(path);
  if (name.empty()) return OwnedKind::None;
  if (same_letters(name, "kqxrun.lock")) return OwnedKind::FolderLock;
  for (std::string_view plot : kPlotFileNames)
    if (same_letters(name, plot)) return OwnedKind::PlotFile;
  if (starts_with(name, ".kvq-run-")) return OwnedKind::RunProbe;
  // A new file of a result: "NAME.kvq-part-PID-N" anywhere in the name (the
  // counter may be cut by a full name field), or "NAME.kvq-PID".
  for (std::size_t at = 0; at + 10 <= name.size(); ++at)
    if (same_letters(name.substr(at, 10), ".kvq-part-")) return OwnedKind::PartFile;
  // The last mark in the name counts: "job.PH3.kvq-4242" leaves "4242" and is a PartFile, while
  // "job.PH3.kvq-keep" leaves "keep", fails the digit test and goes on to the next one.
  if (const std::size_t at = name.rfind(".kvq-");
      at != std::string_view::npos && digits(name.substr(at + 5)))
    return OwnedKind::PartFile;
  if (ends_with(name, ".kvq-keep")) return OwnedKind::KeptListing;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return OwnedKind::None;
  const std::string_view ext = name.substr(dot + 1);
  if (same_letters(ext, "LCK")) return OwnedKind::JobLock;
  // The size test comes first because it guards ext[2]; "PH12" and "PH4" both fall through.
  if (ext.size() == 3 && same_letters(ext.substr(0, 2), "PH") && ext[2] >= '1' && ext[2] <= '3')
    return OwnedKind::Listing;
  // The table's entry s, not ext, is compared with the last one, so "t99" in small letters is
  // still the Interface.
  for (std::string_view s : kScratchExtensions)
    if (same_letters(ext, s)) return s == kScratchExtensions.back() ? OwnedKind::Interface : OwnedKind::Scratch;
  for (std::string_view head : {std::string_view("console"), std::string_view("status")}) {
    // One digit must follow the word: "console3" has 7 + 1 characters and matches, "console12" has
    // 9 and doesn't.
    if (ext.size() == head.size() + 1 && starts_with(ext, head) && ext.back() >= '1' &&
        ext.back() <= '3')
      return head == "console" ? OwnedKind::Console : OwnedKind::RunStatus;
  }
  return OwnedKind::None;
}

const OwnedRole& owned_role(std::string_view path) {
  return kOwnedRoles[static_cast<std::size_t>(owned_kind(path))];
}

// None has no sample, so the sample at index i belongs to the enumerator of value i + 1.
std::array<std::string, 11> owned_name_samples(std::string_view stem) {
  const std::string s(stem);
  return {s + ".LCK",        "kqxrun.lock",  s + ".KVQ.kvq-part-4242-1", s + ".PH3.kvq-keep",
          s + ".console3",   s + ".status1", ".kvq-run-aB3xYz",          s + ".PH1",
          s + ".T02",        s + ".T99",     "kqxscore_file"};
}

}  // namespace kvq::common
