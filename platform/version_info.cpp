/*
 * Fills a program's version fields from a built-in record picked by file name, and opens addresses
 * for the user. Reading by name ends in reading the record, which in turn parses the build date
 * text into day, month and year. Opening an address goes through a replaceable function held in
 * one global pointer, and a failure becomes a message box.
 */
#include "platform/version_info.h"

#include "platform/prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cctype>
#include <filesystem>

namespace kvq::platform {

namespace {

// The leading decimal integer of s after blanks, as the C library reads it;
// the rest of s is left in rest.
int leadingInt(std::string_view s, std::string_view* rest = nullptr) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  long long n = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    // Further digits are consumed but no longer added, so n stays at or below 999999999 and the
    // cast to int cannot overflow.
    if (n < 100000000) n = n * 10 + (s[i] - '0');
    ++i;
  }
  // Also gives back any blanks and sign already passed, so rest is then the whole of s.
  if (i == digits) i = 0;  // no number: nothing is taken
  if (rest) *rest = s.substr(i);
  return static_cast<int>(negative ? -n : n);
}

}  // namespace

bool CBuildDate::Parse(std::string_view text) {
  Clear();
  if (text.empty()) return false;
  std::string_view rest;
  // For "15 March, 2001" this gives 15 and leaves " March, 2001"; the comma then splits off
  // "March" and 2001.
  const int d = leadingInt(text, &rest);
  const std::size_t comma = rest.find(',');
  std::string_view m = rest.substr(0, comma);
  while (!m.empty() && std::isspace(static_cast<unsigned char>(m.front()))) m.remove_prefix(1);
  // Without a comma the year is 0, which the range test below rejects.
  const int y = comma == std::string_view::npos ? 0 : leadingInt(rest.substr(comma + 1));
  // Day 0 passes, so "March, 2001", with no leading number, is accepted as a month and year alone.
  if (d < 0 || d > 31 || m.empty() || y < 1995 || y > 9999) return false;
  day = d;
  month = std::string(m);
  year = y;
  return true;
}

bool CVersionInfo::Read(const VersionRecord& r) {
  const auto numbers = [](const int (&from)[4], int& major, int& minor, int& build, int& revision) {
    major = from[0];
    minor = from[1];
    build = from[2];
    revision = from[3];
  };
  // The result is not checked: a date that fails to parse is left cleared, and the other fields
  // are still filled.
  buildDate.Parse(r.buildDate);
  comments = r.comments;
  companyName = r.companyName;
  fileDescription = r.fileDescription;
  fileVersion = r.fileVersion;
  numbers(r.fileVersionNumbers, fileMajor, fileMinor, fileBuild, fileRevision);
  internalName = r.internalName;
  originalFilename = r.originalFilename;
  productName = r.productName;
  productVersion = r.productVersion;
  numbers(r.productVersionNumbers, productMajor, productMinor, productBuild, productRevision);
  specialBuild = r.specialBuild;
  legalCopyright = r.legalCopyright;
  legalTrademarks = r.legalTrademarks;
  privateBuild = r.privateBuild;
  return true;
}

bool CVersionInfo::Read(const std::string& file) {
  fileName = file;
  std::string stem = std::filesystem::path(file).stem().string();
  // Upper case makes the match ignore case, so "/opt/kvqwin.exe" becomes "KVQWIN".
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "KVQWIN") return Read(kFrontEndVersion);
  if (stem == "KVQWPLOT") return Read(kPlotViewerVersion);
  return false;
}

QString HyperlinkErrorText(int code) {
  switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30:
      return "The DDE transaction could not\nbe completed because other DDE transactions\n"
             "were being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    default: return QString("Unknown Error (%1) occurred.").arg(code);
  }
}

// The code given when the desktop has no handler for the address.
constexpr int kNoAssociation = 31;

namespace {
UrlOpener g_opener = nullptr;
}  // namespace

UrlOpener SetUrlOpener(UrlOpener opener) {
  // Handing back the previous opener lets a caller put it back afterwards.
  UrlOpener previous = g_opener;
  g_opener = opener;
  return previous;
}

bool OpenUrl(const QString& url, QWidget* owner) {
  // Either way of opening yields only true or false, with no error code, so the message below uses
  // the fixed no-association reason.
  const bool opened = g_opener ? g_opener(url) : QDesktopServices::openUrl(QUrl(url));
  if (opened) return true;
  prompts().beep();
  prompts().inform(owner, QApplication::applicationDisplayName(),
                   "Unable to open hyperlink:\n\n" + HyperlinkErrorText(kNoAssociation),
                   Icon::Warning);
  return false;
}

}  // namespace kvq::platform
