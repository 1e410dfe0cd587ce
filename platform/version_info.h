// The version record of a desktop program and the date of its build, as the
// about box shows them.
#pragma once

#include "platform/version_record.h"

#include <QString>

#include <string>
#include <string_view>

class QWidget;

namespace kvq::platform {

// A build date written as day, month name, comma and year: "15 March, 2001".
class CBuildDate {
 public:
  // False (and the date cleared) unless 0 <= day <= 31, the month is not
  // empty and 1995 <= year <= 9999.
  bool Parse(std::string_view text);
  void Clear() { *this = CBuildDate(); }

  int day = 0;
  std::string month;
  int year = 0;
};

class CVersionInfo {
 public:
  // Reads the record of a program, named by its file (the folder and an
  // extension are ignored): KVQWin or KVQWPlot. False for any other file;
  // then nothing changes.
  bool Read(const std::string& fileName);
  // Reads a given record.
  bool Read(const VersionRecord& record);

  std::string fileName;
  std::string comments, companyName, fileDescription, fileVersion;
  int fileMajor = -1, fileMinor = -1, fileBuild = -1, fileRevision = -1;
  std::string internalName, originalFilename, productName, productVersion;
  int productMajor = -1, productMinor = -1, productBuild = -1, productRevision = -1;
  std::string specialBuild, legalCopyright, legalTrademarks, privateBuild;
  CBuildDate buildDate;
};

// Opens a web or mail address with the desktop's handler. A failure beeps
// and shows "Unable to open hyperlink:" with the reason; false then.
bool OpenUrl(const QString& url, QWidget* owner = nullptr);
// Replaces what opens addresses (tests); nullptr restores the desktop's.
using UrlOpener = bool (*)(const QString& url);
UrlOpener SetUrlOpener(UrlOpener opener);
// The reason shown for an error code of the opening.
QString HyperlinkErrorText(int code);

}  // namespace kvq::platform
