/*
 * Turns names as users type them into openable paths, and tells whether two names mean one file.
 * Lookups first pass through native_name, then try the name as written, and read the folder for a
 * spelling that differs in case only when that fails. Failures come back as an empty string or the
 * unchanged path, so callers test the result. Nothing is cached: each call asks the disk again.
 */
#include "common/files/file_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kvq::common {

namespace fs = std::filesystem;

// Leading blanks stay: " SUB\A.DAT  " becomes " SUB/A.DAT", and a name of blanks alone becomes
// empty.
std::string native_name(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\0')) --end;
  std::string out(name.substr(0, end));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

namespace {

// stat follows links, so a link to a file counts and a dangling one does not; pipes and devices
// pass too.
bool is_regular_or_other(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string resolve_existing(std::string_view name) {
  std::string path = native_name(name);
  if (path.empty()) return {};
  if (is_regular_or_other(path)) return path;
  std::size_t cut = path.rfind('/');
  // The folder keeps its "/", so folder + entry is a whole path and "/A.DAT" searches the root.
  std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
  std::string_view leaf = std::string_view(path).substr(cut == std::string::npos ? 0 : cut + 1);
  if (leaf.empty()) return {};
  std::error_code ec;
  std::string found;
  int matches = 0;
  // With the error code, a folder that is absent or unreadable ends the loop instead of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (equal_ignoring_case(entry, leaf)) {
      ++matches;
      found = cut == std::string::npos ? entry : folder + entry;
    }
  }
  // Two entries alike but for case give no answer rather than an arbitrary one; the single match
  // may still be a folder or a dangling link, hence the second test.
  if (matches != 1 || !is_regular_or_other(found)) return {};
  return found;
}

std::string listed_spelling(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
  const std::string_view leaf = std::string_view(path).substr(cut == std::string::npos ? 0 : cut + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return path;
  std::error_code ec;
  std::string found;
  int matches = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // An exact entry wins at once, even after other spellings have been counted.
    if (entry == leaf) return path;
    if (equal_ignoring_case(entry, leaf)) {
      ++matches;
      found = entry;
    }
  }
  // A listing cut short by an error may have missed a second match, so its count is not used.
  if (ec || matches != 1) return path;
  return cut == std::string::npos ? found : folder + found;
}

fs::path normal_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // The fallback tidies the text alone and follows no links.
  return ec ? fs::absolute(path).lexically_normal() : p;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    if (sa.st_dev != sb.st_dev) return false;
    if (sa.st_ino == sb.st_ino) return true;
    // Only names alike but for case are read from their folders.
    const std::string_view la = std::string_view(a).substr(a.rfind('/') + 1);
    // Without a "/", rfind gives npos, and npos + 1 wraps to 0: the whole name is compared.
    const std::string_view lb = std::string_view(b).substr(b.rfind('/') + 1);
    return equal_ignoring_case(la, lb) &&
           normal_path(listed_spelling(a)) == normal_path(listed_spelling(b));
  }
  return normal_path(a) == normal_path(b);
}

bool file_exists(std::string_view name) { return !resolve_existing(name).empty(); }

std::string link_target(std::string_view name) {
  const std::string own = native_name(name);
  const std::string found = resolve_existing(name);
  // A dangling link is not found as existing, so the name as written is examined instead.
  fs::path at = found.empty() ? own : found;
  std::error_code ec;
  if (at.empty() || !fs::is_symlink(at, ec)) return {};
  // Link after link, to a name that may not exist yet (a file the run is
  // about to make there); a loop stops at its fortieth step.
  for (int step = 0; step < 40 && fs::is_symlink(at, ec); ++step) {
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) break;
    // A relative target counts from the link's own folder: "data/x" to "../y" gives "data/../y",
    // later tidied to "y".
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return at.lexically_normal().string();
}

const OwnedRole& owned_reach(std::string_view name, std::string& link) {
  link.clear();
  // The name's own role comes first; links are followed only when it has none.
  if (const OwnedRole& own = owned_role(name); own.kind != OwnedKind::None) return own;
  std::string target = link_target(name);
  const OwnedRole& end = owned_role(target);
  if (end.kind != OwnedKind::None) link = std::move(target);
  return end;
}

std::size_t last_separator(std::string_view name) { return name.find_last_of("/\\"); }

// Tabs stay. The result points into the caller's text, which must outlive it.
std::string_view trim_blanks(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace kvq::common
