// What the front end's windows, documents and run commands read of the
// settings groups, in one place.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include "sheets/option_settings.h"

namespace kvq::platform {
class IniFile;
}

namespace kvq::ui {

struct EditorTypeValues {
  QString face = QStringLiteral("Courier New");
  int size = 11;
  int tabWidth = 4;
  bool autoSaveOnClose = false;
};

struct SavedPlacement {
  int flags = 0;
  int showCmd = 1;
  QRect normal;
};

class UiSettings : public sheets::SettingsStore {
 public:
  UiSettings();
  ~UiSettings() override;

  // The settings file; all groups are read from it.
  void Load(const QString& path);
  QString FilePath() const { return path_; }
  void Refresh();
  bool Save();
  // The settings file itself, for the sections other parts keep there (the
  // toolbars' state, the editor library's options).
  platform::IniFile& File();

  // AppWin
  bool OpenLastDoc() const;
  QString LastActiveDoc() const;
  void SetLastActiveDoc(const QString& path);

  // Application
  void LoadApplication();
  bool OpenMultipleCmd() const;
  bool HideConsole(int phase) const;  // phase 1 to 3

  // Editor, per file type (the extension without its dot)
  void LoadEditor();
  EditorTypeValues Editor(const QString& type) const;

  // Window placement
  void LoadPlacement();
  int Placement() const;
  int ChildPlacement() const;
  SavedPlacement Saved() const;
  void SetSaved(const SavedPlacement& placement);
  // The saved rectangle fitted to the work area (the current one when the
  // saved one lies wholly outside); show is the show state, in and out.
  QRect FitToWorkArea(const QRect& current, const QRect& work_area, int& show);

  // Workspace
  void LoadWorkspace();
  int CharWS() const;
  int NumWS() const;
  void SetWorkspace(int char_ws, int num_ws);
  bool SaveWorkspace();

  // The recent-file list (ten entries), kept in the same file.
  QStringList RecentFiles() const;
  void SetRecentFiles(const QStringList& files);

  // The Settings sheet's view of the groups.
  sheets::GeneralSettings ReadGeneral() override;
  bool WriteGeneral(const sheets::GeneralSettings& values) override;
  sheets::ServerSettings ReadServer() override;
  bool WriteServer(const sheets::ServerSettings& values) override;
  QStringList EditorTypes() override;
  std::map<QString, sheets::EditorTypeRecord> ReadEditor() override;
  bool WriteEditor(const std::map<QString, sheets::EditorTypeRecord>& records) override;

  struct Groups;

 private:
  QString path_;
  Groups* groups_;
};

}  // namespace kvq::ui
