// The base of the front end's settings groups: typed values read from and
// written to sections of the settings file through a static table of entries
// per group.
#pragma once

#include "platform/ini_file.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::platform {

// Section flags: prefix in front, suffix behind. Key flags: the same, and a
// value that is a whole section (one line per item) instead of one key.
enum ProfileFlag : int { kUsePrefix = 1, kUseSuffix = 2, kWholeSection = 0x8000 };

// The value types of entries (descriptive: each group chooses the reading).
enum ProfileType : int {
  kTypeString = 0,
  kTypeList = 1,
  kTypeBool = 2,
  kTypeInt = 3,
  kTypeNumber = 6,
  kTypePoint = 11,
  kTypeRect = 13,
  kTypeFont = 15,
};

struct ProfileEntry {
  int member;           // which member of the group the row belongs to
  const char* section;
  const char* key;
  int sectionFlags;
  int keyFlags;
  int type;
  int bufferSize;       // 0 or less: 256
};

struct ProfilePoint {
  int x = 0;
  int y = 0;
  bool operator==(const ProfilePoint&) const = default;
};

struct ProfileRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const ProfileRect&) const = default;
};

// Called once for the first write that fails; the settings stay in memory.
using WriteFailureReport = std::function<void(const IniFile& file)>;

class CProfileSection {
 public:
  virtual ~CProfileSection() = default;

  // The settings file every read and write goes to (shared by the groups).
  void SetFile(IniFile* file) { file_ = file; }
  IniFile* File() const { return file_; }
  // The file's full path and its folder.
  std::string FilePath() const;
  std::string FileFolder() const;

  void SetSectionPrefix(std::string s) { sectionPrefix_ = std::move(s); }
  void SetSectionSuffix(std::string s) { sectionSuffix_ = std::move(s); }
  void SetKeyPrefix(std::string s) { keyPrefix_ = std::move(s); }
  void SetKeySuffix(std::string s) { keySuffix_ = std::move(s); }
  const std::string& SectionSuffix() const { return sectionSuffix_; }
  const std::string& KeySuffix() const { return keySuffix_; }

  std::string MakeSectionName(const ProfileEntry& e) const;
  std::string MakeKeyName(const ProfileEntry& e) const;

  // Reading; each returns the entry's member index.
  int ReadString(const ProfileEntry& e, std::string& out, const std::string& fallback) const;
  int ReadList(const ProfileEntry& e, std::vector<std::string>& out) const;
  int ReadBool(const ProfileEntry& e, bool& out, bool fallback) const;
  int ReadInt(const ProfileEntry& e, int& out, int fallback) const;
  int ReadNumber(const ProfileEntry& e, int& out, int fallback) const;
  int ReadPoint(const ProfileEntry& e, ProfilePoint& out, const ProfilePoint& fallback) const;
  int ReadRect(const ProfileEntry& e, ProfileRect& out, const ProfileRect& fallback) const;
  int ReadFont(const ProfileEntry& e, std::string& face, int& size, const std::string& fallbackFace,
               int fallbackSize) const;

  // Lower-level reading.
  std::optional<std::string> GetString(const ProfileEntry& e) const;
  std::vector<std::string> GetSectionLines(const ProfileEntry& e) const;
  std::string GetSectionText(const ProfileEntry& e) const;

  // Writing; each returns success.
  bool WriteString(const ProfileEntry& e, const std::string& value);
  bool WriteBool(const ProfileEntry& e, bool value);
  bool WriteInt(const ProfileEntry& e, int value);
  bool WriteHex(const ProfileEntry& e, int value);
  bool WritePoint(const ProfileEntry& e, const ProfilePoint& value);
  bool WriteRect(const ProfileEntry& e, const ProfileRect& value);
  bool WriteFont(const ProfileEntry& e, const std::string& face, int size);
  bool WriteSection(const ProfileEntry& e, const std::string& text);
  bool WriteValue(const std::string& section, const std::string& key, const std::string& value);

  // Where the first failed write is reported (the settings container sets it).
  void SetWriteFailureReport(std::shared_ptr<WriteFailureReport> report) {
    report_ = std::move(report);
  }

  // The value rules, usable on their own.
  static std::vector<std::string> SplitList(std::string_view value, std::string_view delimiters);
  // "1"/"true"/"yes" true, anything else false (case-insensitive).
  static bool ParseBool(std::string_view value);
  // The number rule: 0x hexadecimal, leading 0 octal, else decimal; a minus
  // sign accepted; text that is no number gives 0.
  static int ParseNumber(std::string_view value);
  // Splits value at the literal tokens, in order; "%d" marks a number. The
  // numbers found go to out. False when a literal token is missing.
  static bool ParseTokens(std::string_view value, const std::vector<std::string>& tokens,
                          std::vector<int>& out);

  // Sections longer than this read as empty.
  static constexpr int kMaxSectionChars = 32767;

 private:
  IniFile* file_ = nullptr;
  std::string sectionPrefix_, sectionSuffix_, keyPrefix_, keySuffix_;
  std::shared_ptr<WriteFailureReport> report_;
};

}  // namespace kvq::platform
