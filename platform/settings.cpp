/*
 * Loads and saves the program's settings in groups that share one settings file, and works out
 * where that file lies. CKVQSettings connects the groups to the file and to a common failure
 * report, sets their defaults and then has each group read its entries. The groups address entries
 * by position in their tables and change the key or section suffix to reach numbered or per-type
 * values, restoring it afterwards. Defaults must be in place before reading, because they are the
 * fallbacks for the reads.
 */
#include "platform/settings.h"
#include "platform/path_text.h"

#include "platform/prompts.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace kvq::platform {

namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 characters pass
// unchanged. Type names are compared in this form.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Members of the groups, as their tables name them.
enum : int {
  // The numbers run on through all groups and are not table positions: kChildPlacement is 15 but
  // stands at index 6 of its table. Load and Save use the positions, so reordering a table means
  // changing both.
  kOpenLastDoc, kLastActiveDoc,
  kOpenMultipleCmd, kHideConsole,
  kExt, kAutoSaveOnClose, kUseTab, kTabWidth, kFontSize,
  kPlacement, kFlags, kShowCmd, kMinPos, kMaxPos, kNormalPos, kChildPlacement,
  kCharWS, kNumWS,
};

}  // namespace

// ---------------------------------------------------------------------------
// AppWin

const ProfileEntry CAppWinSettings::kEntries[2] = {
    {kOpenLastDoc, "AppWin", "OpenLastDoc", 0, 0, kTypeBool, 0},
    {kLastActiveDoc, "AppWin", "LastActieDoc", 0, 0, kTypeString, 260},
};

void CAppWinSettings::Load() {
  ReadBool(kEntries[0], openLastDoc_, openLastDocDefault_);
  // No 260-character limit: a path is kept whole.
  ReadString(kEntries[1], lastActiveDoc_, std::string());
}

bool CAppWinSettings::Save() {
  bool ok = WriteBool(kEntries[0], openLastDoc_);
  // The write stands before "&& ok" so that it still runs after an earlier failure. The other way
  // round, one failed entry would keep the later ones from being written.
  ok = WriteString(kEntries[1], lastActiveDoc_) && ok;
  return ok;
}

// ---------------------------------------------------------------------------
// Application

const ProfileEntry CApplicationSettings::kEntries[2] = {
    {kOpenMultipleCmd, "Application", "OpenMulitpleCmd", 0, kUseSuffix, kTypeBool, 0},
    {kHideConsole, "Application", "HideConsole", 0, kUseSuffix, kTypeBool, 0},
};

// Phases count from 1, the vector from 0. A phase out of range reads as false, and SetHideConsole
// ignores it.
bool CApplicationSettings::GetHideConsole(int phase) const {
  return phase >= 1 && phase <= static_cast<int>(hideConsole_.size()) &&
         hideConsole_[static_cast<std::size_t>(phase - 1)] != 0;
}

void CApplicationSettings::SetHideConsole(int phase, bool hide) {
  if (phase >= 1 && phase <= static_cast<int>(hideConsole_.size())) {
    hideConsole_[static_cast<std::size_t>(phase - 1)] = hide ? 1 : 0;
  }
}

void CApplicationSettings::SetDefaults(bool openMultipleCmd, bool hideConsole) {
  openMultipleCmdDefault_ = openMultipleCmd;
  hideConsoleDefault_ = hideConsole;
  // Load and Save loop over the size of this vector, so it decides how many HideConsole keys are
  // read and written.
  hideConsole_.resize(kPhases, 0);
}

void CApplicationSettings::Load() {
  const std::string suffix = KeySuffix();
  // Both entries use the key suffix, so it must be empty for the single OpenMulitpleCmd key.
  SetKeySuffix("");
  ReadBool(kEntries[0], openMultipleCmd_, openMultipleCmdDefault_);
  for (std::size_t n = 1; n <= hideConsole_.size(); ++n) {
    // Phase 1 reads the key HideConsole1, phase 2 HideConsole2, and so on. Save builds the same
    // names.
    SetKeySuffix(std::to_string(n));
    bool hide = false;
    ReadBool(kEntries[1], hide, hideConsoleDefault_);
    hideConsole_[n - 1] = hide ? 1 : 0;
  }
  // The caller's suffix is put back, since it belongs to the group and is not local to this read.
  SetKeySuffix(suffix);
}

bool CApplicationSettings::Save() {
  const std::string suffix = KeySuffix();
  SetKeySuffix("");
  bool ok = WriteBool(kEntries[0], openMultipleCmd_);
  for (std::size_t n = 1; n <= hideConsole_.size(); ++n) {
    SetKeySuffix(std::to_string(n));
    ok = WriteBool(kEntries[1], hideConsole_[n - 1] != 0) && ok;
  }
  SetKeySuffix(suffix);
  return ok;
}

// ---------------------------------------------------------------------------
// Editor

const ProfileEntry CEditorSettings::kEntries[5] = {
    {kExt, "Editor", "Ext", 0, 0, kTypeList, 255},
    {kAutoSaveOnClose, "Editor", "AutoSaveOnClose", kUseSuffix, 0, kTypeBool, 0},
    {kUseTab, "Editor", "UseTab", kUseSuffix, 0, kTypeBool, 0},
    {kTabWidth, "Editor", "TabWidth", kUseSuffix, 0, kTypeInt, 0},
    {kFontSize, "Editor", "FontSize", kUseSuffix, 0, kTypeFont, 80},
};

// The last resort for types without a built-in record, and the template from which
// CKVQSettings::Load makes the built-in ones.
const CEditorTypeSettings CEditorSettings::kFixed = {"*", false, false, 4, "Courier New", 11};

void CEditorSettings::ReadTypeList() {
  ReadList(kEntries[0], loadedTypes_);
  // The catch-all type is added whatever the file lists, so Load always reads a record for it and
  // FindType can fall back on it.
  loadedTypes_.push_back("*");
}

// The caller must have set the section suffix to the record's type. A value missing from the file
// comes from the built-in record of that type, or from kFixed for a type without one, not from the
// "*" record.
void CEditorSettings::LoadType(CEditorTypeSettings& record) {
  const CEditorTypeSettings def = LookupDefault(record.type);
  ReadBool(kEntries[1], record.autoSaveOnClose, def.autoSaveOnClose);
  ReadBool(kEntries[2], record.useTab, def.useTab);
  ReadInt(kEntries[3], record.tabWidth, def.tabWidth);
  ReadFont(kEntries[4], record.fontFace, record.fontSize, def.fontFace, def.fontSize);
}

bool CEditorSettings::SaveType(const CEditorTypeSettings& record) {
  bool ok = WriteBool(kEntries[1], record.autoSaveOnClose);
  ok = WriteBool(kEntries[2], record.useTab) && ok;
  ok = WriteInt(kEntries[3], record.tabWidth) && ok;
  ok = WriteFont(kEntries[4], record.fontFace, record.fontSize) && ok;
  return ok;
}

void CEditorSettings::Load() {
  const std::string suffix = SectionSuffix();
  SetSectionSuffix("");
  ReadTypeList();
  for (const std::string& type : loadedTypes_) {
    CEditorTypeSettings record;
    // The upper-case name serves as section suffix and as map key, so "ph1" and "PH1" in the list
    // end in one record.
    record.type = upper(type);
    SetSectionSuffix(record.type);
    LoadType(record);
    loaded_[record.type] = record;
  }
  SetSectionSuffix(suffix);
}

bool CEditorSettings::Save() {
  const std::string suffix = SectionSuffix();
  bool ok = true;
  // Writes the loaded records only, each to the section of its own type. The built-in defaults and
  // the Ext list are not written.
  for (const auto& [key, record] : loaded_) {
    SetSectionSuffix(key);
    ok = SaveType(record) && ok;
  }
  SetSectionSuffix(suffix);
  return ok;
}

void CEditorSettings::SetType(const std::string& name, const CEditorTypeSettings& record) {
  const std::string key = upper(name);
  // The name enters the list on its first registration only, spelled as given; later calls replace
  // just the record. This keeps GetTypeList free of duplicates when Load runs again.
  if (!builtIn_.count(key)) builtInTypes_.push_back(name);
  CEditorTypeSettings r = record;
  r.type = key;
  builtIn_[key] = r;
}

// Changes the record in memory; it reaches the file with the next Save.
void CEditorSettings::SetLoaded(const CEditorTypeSettings& record) {
  CEditorTypeSettings r = record;
  r.type = upper(record.type);
  loaded_[r.type] = r;
}

CEditorTypeSettings CEditorSettings::LookupDefault(const std::string& type) const {
  const auto it = builtIn_.find(upper(type));
  return it != builtIn_.end() ? it->second : kFixed;
}

// An exact match in either map goes before any "*" record, and within each step loaded values go
// before built-in ones. If the file lists no types, "ph1" gives the built-in PH1 record even when
// the file sets values for "*", while "txt" gives the loaded "*" record.
CEditorTypeSettings CEditorSettings::FindType(const std::string& type) const {
  const std::string key = upper(type);
  for (const auto* map : {&loaded_, &builtIn_}) {
    if (auto it = map->find(key); it != map->end()) return it->second;
  }
  for (const auto* map : {&loaded_, &builtIn_}) {
    if (auto it = map->find("*"); it != map->end()) return it->second;
  }
  // Both maps have been searched by now, so this yields kFixed.
  return LookupDefault(type);
}

int CEditorSettings::GetTypeList(std::vector<std::string>& out) const {
  out = builtInTypes_;
  return static_cast<int>(out.size());
}

// ---------------------------------------------------------------------------
// Window placement

const ProfileEntry CWindowPlacementSettings::kEntries[7] = {
    {kPlacement, "AppWin", "Placement", 0, 0, kTypeNumber, 0},
    {kFlags, "AppWin.WP", "Flags", 0, 0, kTypeNumber, 0},
    {kShowCmd, "AppWin.WP", "ShowCmd", 0, 0, kTypeNumber, 0},
    {kMinPos, "AppWin.WP", "MinPos", 0, 0, kTypePoint, 0},
    {kMaxPos, "AppWin.WP", "MaxPos", 0, 0, kTypePoint, 0},
    {kNormalPos, "AppWin.WP", "NormalPos", 0, 0, kTypeRect, 0},
    {kChildPlacement, "ChildWin", "Placement", 0, 0, kTypeNumber, 0},
};

void CWindowPlacementSettings::SetDefaults(int placement, int childPlacement) {
  placementDefault_ = placement;
  childPlacementDefault_ = childPlacement;
}

void CWindowPlacementSettings::Load() {
  const WindowPlacement def;
  // ReadNumber accepts hexadecimal as well as decimal, which matches the WriteHex calls in Save.
  ReadNumber(kEntries[0], placement_, placementDefault_);
  ReadNumber(kEntries[1], saved_.flags, def.flags);
  ReadNumber(kEntries[2], saved_.showCmd, def.showCmd);
  ReadNumber(kEntries[6], childPlacement_, childPlacementDefault_);
  ReadPoint(kEntries[3], saved_.minPosition, def.minPosition);
  ReadPoint(kEntries[4], saved_.maxPosition, def.maxPosition);
  ReadRect(kEntries[5], saved_.normalPosition, def.normalPosition);
}

bool CWindowPlacementSettings::Save() {
  bool ok = WriteHex(kEntries[0], placement_);
  ok = WriteHex(kEntries[1], saved_.flags) && ok;
  ok = WriteHex(kEntries[2], saved_.showCmd) && ok;
  ok = WritePoint(kEntries[3], saved_.minPosition) && ok;
  ok = WritePoint(kEntries[4], saved_.maxPosition) && ok;
  ok = WriteRect(kEntries[5], saved_.normalPosition) && ok;
  ok = WriteHex(kEntries[6], childPlacement_) && ok;
  return ok;
}

// Fits the saved placement to the screen's work area and returns it, or returns current when the
// saved rectangle lies wholly outside. The result is also kept in saved_, so a later Save writes
// the fitted rectangle.
WindowPlacement CWindowPlacementSettings::FitToWorkArea(const WindowPlacement& current,
                                                        const ProfileRect& work) {
  // A window saved as minimized comes back restored, unless the program is now being started
  // minimized.
  if (saved_.showCmd == kShowMinimizedNoActive && current.showCmd != kShowMinimizedNoActive) {
    saved_.showCmd = kShowRestore;
  }
  // A request to start maximized wins over the saved state.
  if (saved_.showCmd != kShowMaximized && current.showCmd == kShowMaximized) {
    saved_.showCmd = kShowMaximized;
  }
  ProfileRect r = saved_.normalPosition;
  // Swapped edges are put in order first, because the tests and shifts below rely on left <= right
  // and top <= bottom.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  // The comparisons are strict, so a rectangle that only touches the work area does not meet it.
  // All zeros against a work area starting at 0,0 fails too, and current is used.
  const bool meets = r.left < work.right && r.right > work.left && r.top < work.bottom &&
                     r.bottom > work.top;
  if (!meets) return current;
  const bool inside = r.left >= work.left && r.right <= work.right && r.top >= work.top &&
                      r.bottom <= work.bottom;
  if (!inside) {
    auto shift = [](int& lo, int& hi, int d) { lo += d; hi += d; };
    // Moves the window before trimming it, so the size survives where it fits. With a work area
    // from 0 to 1000, -100..500 becomes 0..600. The wider -100..1200 moves to 0..1300, then to
    // -300..1000, and the last step cuts it to 0..1000. The vertical edges follow the same order.
    if (r.left < work.left) shift(r.left, r.right, work.left - r.left);
    if (r.right > work.right) shift(r.left, r.right, work.right - r.right);
    if (r.left < work.left) r.left = work.left;
    if (r.top < work.top) shift(r.top, r.bottom, work.top - r.top);
    if (r.bottom > work.bottom) shift(r.top, r.bottom, work.bottom - r.bottom);
    if (r.top < work.top) r.top = work.top;
  }
  saved_.normalPosition = r;
  return saved_;
}

// ---------------------------------------------------------------------------
// Workspace

const ProfileEntry CWorkspaceSettings::kEntries[2] = {
    {kCharWS, "Workspace", "CharWS", 0, 0, kTypeInt, 0},
    {kNumWS, "Workspace", "NumWS", 0, 0, kTypeInt, 0},
};

// A missing entry takes the class's default constant, so this group needs no defaults set
// beforehand.
void CWorkspaceSettings::Load() {
  ReadInt(kEntries[0], charWS_, DefaultCharWorkspace);
  ReadInt(kEntries[1], numWS_, DefaultNumWorkspace);
}

bool CWorkspaceSettings::Save() {
  bool ok = WriteInt(kEntries[0], charWS_);
  ok = WriteInt(kEntries[1], numWS_) && ok;
  return ok;
}

// ---------------------------------------------------------------------------
// The container

CKVQSettings::CKVQSettings() {
  // All groups share this one report and its flag, so a full disk brings up a single box and not
  // one per entry or group.
  auto report = std::make_shared<WriteFailureReport>([flag = reported_](const IniFile& file) {
    if (*flag) return;
    *flag = true;
    // The flag is set before the box opens, because the box runs an event loop in which another
    // write could fail. Both values go into one arg() call, so a "%2" inside the path is not taken
    // for a placeholder.
    prompts().inform(nullptr, "Settings Not Saved",
                     QString("The settings file:\n\n    \"%1\"\n\ncould not be written (%2).\n\n"
                             "The settings stay in effect until the program ends.")
                         .arg(platform::PathText(file.path().c_str()),
                              QString::fromLocal8Bit(file.lastError().c_str())),
                     Icon::Warning);
  });
  for (CProfileSection* group : std::initializer_list<CProfileSection*>{
           &appWin_, &application_, &editor_, &placement_, &workspace_}) {
    // The groups keep the address of this object's file_, so the container must outlive their use
    // and stay where it is.
    group->SetFile(&file_);
    group->SetWriteFailureReport(report);
  }
}

void CKVQSettings::Load(const std::filesystem::path& file) {
  file_.setPath(file);
  appWin_.SetOpenLastDocDefault(true);
  application_.SetDefaults(false, false);
  // The order of the names here is the order GetTypeList returns.
  for (const char* type : {"KVQ", "PH1", "PH2", "PH3", "*"}) {
    CEditorTypeSettings record = CEditorSettings::kFixed;
    record.type = type;
    editor_.SetType(type, record);
  }
  placement_.SetDefaults(2, 1);
  Refresh();
}

// Reads the groups again from the current path with the defaults already set, so Load must have
// run once. Values not yet saved give way to those in the file.
void CKVQSettings::Refresh() {
  appWin_.Load();
  application_.Load();
  editor_.Load();
  placement_.Load();
  workspace_.Load();
}

bool CKVQSettings::Save() {
  bool ok = appWin_.Save();
  ok = application_.Save() && ok;
  ok = editor_.Save() && ok;
  ok = placement_.Save() && ok;
  ok = workspace_.Save() && ok;
  return ok;
}

std::filesystem::path ConfigFolderPath() {
  // A relative XDG_CONFIG_HOME is ignored, as the base directory convention asks. With it unset
  // and HOME=/root the result is /root/.config; with neither usable the path is empty, which
  // callers must handle.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config";
  return {};
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& programDir,
                                       const std::string& programName) {
  // Only the folder's write permission decides, not whether a settings file exists there. The name
  // beside the program ends in ".INI", the one in the configuration folder in ".ini", which differ
  // where file names are case-sensitive.
  if (!programDir.empty() && ::access(programDir.c_str(), W_OK) == 0) {
    return programDir / (programName + ".INI");
  }
  std::filesystem::path config = ConfigFolderPath();
  if (config.empty()) config = std::filesystem::temp_directory_path();
  return config / programName / (programName + ".ini");
}

// Skips the program folder even if it is writable. The folder named in the result is not created
// here.
std::filesystem::path UserSettingsFilePath(const std::string& programName) {
  std::filesystem::path config = ConfigFolderPath();
  if (config.empty()) config = std::filesystem::temp_directory_path();
  return config / programName / (programName + ".ini");
}

std::filesystem::path SaveNotesFolderPath() {
  const std::filesystem::path config = ConfigFolderPath();
  // Unlike the settings paths, this one has no temporary folder to fall back on: an empty result
  // means there is no place for the notes.
  return config.empty() ? config : config / "KVQWin" / "saves";
}

namespace script_editor {
// Category 3 gives the key "Color3".
std::string ColorKey(int category) { return "Color" + std::to_string(category); }
}  // namespace script_editor

}  // namespace kvq::platform
