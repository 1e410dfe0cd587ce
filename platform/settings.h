// The front end's settings: five groups of keys in the settings file, held
// by one container. Each group reads and writes its keys through its table;
// the key names are spelled exactly as the file has always had them.
#pragma once

#include "platform/ini_file.h"
#include "platform/profile_section.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvq::platform {

// Section AppWin: what the main window does at start.
class CAppWinSettings : public CProfileSection {
 public:
  void Load();
  bool Save();

  bool GetOpenLastDoc() const { return openLastDoc_; }
  void SetOpenLastDoc(bool v) { openLastDoc_ = v; }
  const std::string& GetLastActiveDoc() const { return lastActiveDoc_; }
  // Kept in memory when the main window closes; written by Save.
  void SetLastActiveDoc(std::string path) { lastActiveDoc_ = std::move(path); }
  void SetOpenLastDocDefault(bool v) { openLastDocDefault_ = v; }

  static const ProfileEntry kEntries[2];

 private:
  bool openLastDocDefault_ = true;
  bool openLastDoc_ = true;
  std::string lastActiveDoc_;
};

// Section Application: several command documents at once, and the console
// of each phase program.
class CApplicationSettings : public CProfileSection {
 public:
  static constexpr int kPhases = 3;

  void Load();
  bool Save();

  bool GetOpenMultipleCmd() const { return openMultipleCmd_; }
  void SetOpenMultipleCmd(bool v) { openMultipleCmd_ = v; }
  // Phase 1 to 3: its program's output is discarded instead of shown.
  bool GetHideConsole(int phase) const;
  void SetHideConsole(int phase, bool hide);
  void SetDefaults(bool openMultipleCmd, bool hideConsole);

  static const ProfileEntry kEntries[2];

 private:
  bool openMultipleCmdDefault_ = false;
  bool hideConsoleDefault_ = false;
  bool openMultipleCmd_ = false;
  std::vector<unsigned char> hideConsole_ = std::vector<unsigned char>(kPhases, 0);
};

// One file type's editor settings.
struct CEditorTypeSettings {
  std::string type;  // upper case; "*" for every other type
  bool autoSaveOnClose = false;
  bool useTab = false;
  int tabWidth = 4;
  std::string fontFace = "Courier New";
  int fontSize = 11;  // points
  bool operator==(const CEditorTypeSettings&) const = default;
};

// Sections Editor (the list of types) and Editor.TYPE (one per type).
class CEditorSettings : public CProfileSection {
 public:
  void Load();
  bool Save();

  // The Ext list of section Editor, with "*" appended.
  void ReadTypeList();
  // Reads one type's record from its section (the section suffix must be set).
  void LoadType(CEditorTypeSettings& record);
  bool SaveType(const CEditorTypeSettings& record);
  // Installs a built-in record (a new name joins the list of built-in types).
  void SetType(const std::string& name, const CEditorTypeSettings& record);
  // The record that applies to a type: loaded, built-in, loaded "*",
  // built-in "*", and last the fixed record.
  CEditorTypeSettings FindType(const std::string& type) const;
  CEditorTypeSettings LookupDefault(const std::string& type) const;
  // The built-in types, for the settings page.
  int GetTypeList(std::vector<std::string>& out) const;
  // Replaces (or adds) a loaded record, as the settings page does before Save.
  void SetLoaded(const CEditorTypeSettings& record);

  bool GetAutoSaveOnClose(const std::string& type) const { return FindType(type).autoSaveOnClose; }
  std::string GetFontFace(const std::string& type) const { return FindType(type).fontFace; }
  int GetFontSize(const std::string& type) const { return FindType(type).fontSize; }
  int GetTabWidth(const std::string& type) const { return FindType(type).tabWidth; }

  const std::vector<std::string>& LoadedTypes() const { return loadedTypes_; }

  static const ProfileEntry kEntries[5];
  static const CEditorTypeSettings kFixed;

 private:
  std::map<std::string, CEditorTypeSettings> loaded_;
  std::map<std::string, CEditorTypeSettings> builtIn_;
  std::vector<std::string> builtInTypes_;
  std::vector<std::string> loadedTypes_;
};

// A window's placement as the settings keep it.
struct WindowPlacement {
  int length = 44;
  int flags = 0;
  int showCmd = 1;  // kShowNormal
  ProfilePoint minPosition;
  ProfilePoint maxPosition;
  ProfileRect normalPosition;
  bool operator==(const WindowPlacement&) const = default;
};

// Show states of a placement.
enum ShowCommand : int { kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3,
                         kShowMinimizedNoActive = 6, kShowRestore = 9 };

// Sections AppWin, AppWin.WP and ChildWin: where the windows appear.
class CWindowPlacementSettings : public CProfileSection {
 public:
  void Load();
  bool Save();

  // 1 maximized, 2 centred, 3 the saved placement.
  int GetPlacement() const { return placement_; }
  void SetPlacement(int v) { placement_ = v; }
  // 1 maximized, 2 centred, anything else as created.
  int GetChildPlacement() const { return childPlacement_; }
  void SetChildPlacement(int v) { childPlacement_ = v; }
  const WindowPlacement& GetWindowPlacement() const { return saved_; }
  // Kept in memory when the main window closes; written by Save.
  void SetWindowPlacement(const WindowPlacement& p) { saved_ = p; }
  void SetDefaults(int placement, int childPlacement);

  // The placement to apply at start with Placement 3, given the current one
  // and the desktop's work area.
  WindowPlacement FitToWorkArea(const WindowPlacement& current, const ProfileRect& workArea);

  static const ProfileEntry kEntries[7];

 private:
  int placementDefault_ = 2;
  int childPlacementDefault_ = 1;
  int placement_ = 2;
  int childPlacement_ = 1;
  WindowPlacement saved_;
};

constexpr int DefaultCharWorkspace = 500;
constexpr int DefaultNumWorkspace = 2000;

// Section Workspace: the workspace sizes given to the phase programs, in
// units of 1024 four-byte locations.
class CWorkspaceSettings : public CProfileSection {
 public:
  void Load();
  bool Save();
  int GetCharWS() const { return charWS_; }
  int GetNumWS() const { return numWS_; }
  void SetCharWS(int v) { charWS_ = v; }
  void SetNumWS(int v) { numWS_ = v; }

  static const ProfileEntry kEntries[2];

 private:
  int charWS_ = DefaultCharWorkspace;
  int numWS_ = DefaultNumWorkspace;
};

// The container the application holds.
class CKVQSettings {
 public:
  CKVQSettings();

  // Sets the file, installs the defaults and reads every group.
  void Load(const std::filesystem::path& file);
  // Reads every group again.
  void Refresh();
  // Writes every group; false when the file could not be written (reported
  // once through the prompts service; the values stay in memory).
  bool Save();

  IniFile& File() { return file_; }
  CAppWinSettings& AppWin() { return appWin_; }
  CApplicationSettings& Application() { return application_; }
  CEditorSettings& Editor() { return editor_; }
  CWindowPlacementSettings& Placement() { return placement_; }
  CWorkspaceSettings& Workspace() { return workspace_; }

  // True once a failed write has been reported.
  bool WriteFailureReported() const { return *reported_; }

 private:
  IniFile file_;
  CAppWinSettings appWin_;
  CApplicationSettings application_;
  CEditorSettings editor_;
  CWindowPlacementSettings placement_;
  CWorkspaceSettings workspace_;
  std::shared_ptr<bool> reported_ = std::make_shared<bool>(false);
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config; by the bytes of the environment, so that a home folder
// whose name is not UTF-8 is the folder it names; empty without a home folder.
std::filesystem::path ConfigFolderPath();

// Where the front end keeps its settings: beside its program when that folder
// is writable, else $XDG_CONFIG_HOME/KVQWin/KVQWin.ini (~/.config by default).
std::filesystem::path SettingsFilePath(const std::filesystem::path& programDir,
                                       const std::string& programName);

// Where a program that keeps its settings in the user's configuration folder
// alone (the editor's host) keeps them: <config>/NAME/NAME.ini.
std::filesystem::path UserSettingsFilePath(const std::string& programName);

// Where every desktop program notes the saves it is doing
// (common::SetSaveNotesFolder): $XDG_CONFIG_HOME/KVQWin/saves (~/.config by
// default), one folder for all the programs, so that a save one of them was
// killed in is found at the next start of any; empty without a home folder.
std::filesystem::path SaveNotesFolderPath();

// The editor library's own options, kept in the host's settings file.
namespace script_editor {
inline constexpr const char* kSection = "ScriptEditor";
inline constexpr const char* kSavedKey = "";  // holds "1" once options were saved
inline constexpr const char* kFont = "Font";
inline constexpr const char* kTabSize = "TabSize";
inline constexpr const char* kAutoindent = "Autoindent";
inline constexpr const char* kKeywordCase = "KeywordCase";
inline constexpr const char* kSyntaxColoring = "SyntaxColoring";
// "Color0" to "Color10".
std::string ColorKey(int category);
}  // namespace script_editor

}  // namespace kvq::platform
