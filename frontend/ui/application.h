// The front end's application object: the settings, the document templates,
// the program folder, opening documents, start-up and shut-down.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/file_claims.h"
#include "platform/typing_keys.h"
#include "ui/ui_settings.h"

class QDialog;

namespace kvq::platform {
class IniFile;
}

namespace kvq::model {
class MessageSink;
}

namespace kvq::ui {

class CAutoSaveDocument;
class CKVQCmdDoc;
class CMainFrame;

// A document template: its resource id and the extension it opens.
struct DocTemplate {
  int id;
  QString extension;  // ".KVQ", ".PH1" ...; empty for the plain template
};

class CKVQWinApp : public QObject {
  Q_OBJECT

 public:
  CKVQWinApp();
  ~CKVQWinApp() override;

  // Start-up. The arguments are the program's command line after its name
  // (the file to open, if any). The settings file is the one given, or the
  // one beside the program.
  bool InitInstance(const QStringList& args, const QString& settings_file = QString());
  void ExitInstance();

  UiSettings& Settings() { return settings_; }
  // The folder of the program, ending with "/"; the phase programs lie here.
  const QString& ProgramDirectory() const { return program_dir_; }
  void SetProgramDirectory(const QString& dir);
  CMainFrame* MainFrame() const { return frame_; }

  const std::vector<DocTemplate>& Templates() const { return templates_; }
  // The template a file opens with: its extension matched ignoring case.
  int TemplateFor(const QString& path) const;
  // Documents of one template (or all, template 0), in opening order.
  std::vector<CAutoSaveDocument*> Documents(int template_id = 0) const;

  // Opens a file as a document of its template; brings an open one forward.
  CAutoSaveDocument* OpenDocumentFile(const QString& path);
  CKVQCmdDoc* OpenNewCmdDoc(const QString& path);
  // The file dialog filters of a template.
  QStringList FileFilters(int template_id) const;
  // The extension a name typed without one takes on saving ("KVQ", "PH1"
  // ...; empty for the plain template).
  QString DefaultSuffix(int template_id) const;
  // Closes a document's window (asking to save it first); false when refused.
  bool CloseDocument(CAutoSaveDocument* doc);
  // Called by a document that is closing.
  void RemoveDocument(CAutoSaveDocument* doc);
  // The documents' titles made anew: files of the same name from different
  // folders say their folders.
  void RefreshTitles();

  bool ReopenLastFile(bool file_on_command_line);
  void ShowMainWindow();
  void ReapplySettings(int template_id);

  void OnFileOpen();
  // The folder of the active document, where File > Open and New start;
  // empty without one.
  QString ActiveFolder() const;
  void OnAppAbout();
  void OnOptionsSettings();

  // True while the application object is being destroyed.
  bool ShuttingDown() const { return shutting_down_; }

  QStringList RecentFiles() const { return settings_.RecentFiles(); }
  void AddToRecentFileList(const QString& path);

 private:
  CAutoSaveDocument* create_document(int template_id);
  // `fresh`: File New's document, which reads nothing (OnNewDocument).
  CAutoSaveDocument* open_with_template(const QString& path, int template_id, bool fresh = false);

  UiSettings settings_;
  std::vector<DocTemplate> templates_;
  QString program_dir_;
  CMainFrame* frame_ = nullptr;
  std::vector<CAutoSaveDocument*> docs_;
  model::MessageSink* previous_sink_ = nullptr;
  platform::IniFile* previous_profile_ = nullptr;
  std::function<int(QDialog&)> previous_dialog_runner_;
  platform::JobClaimsReader previous_job_reader_;
  bool shutting_down_ = false;
  // Alt+letter in a text field is a mnemonic or nothing (while the
  // application object lives).
  platform::AltTypesNothing alt_keys_;
};

// The one application object.
CKVQWinApp* App();

}  // namespace kvq::ui
