/*
 * Gives the front end one set of calls to the settings groups and turns Qt types to and from the
 * plain types of the platform layer. UiSettings owns a CKVQSettings behind groups_, and most
 * methods forward to one of its groups. Getters answer from what a group holds, so Load names the
 * file first and a group's own Load call brings fresh values. The plain setters call no save
 * themselves; Save, SaveWorkspace and the Write methods do. The Read and Write methods join these
 * steps for a whole page of the Settings sheet.
 */
#include "ui/ui_settings.h"

#include "platform/path_text.h"
#include "platform/settings.h"

namespace kvq::ui {

// The header only declares this type, so code that includes it does not need platform/settings.h.
// It has to be complete where the destructor deletes it, which is why both constructor and
// destructor are defined here.
struct UiSettings::Groups {
  platform::CKVQSettings settings;
};

namespace {
constexpr const char* kRecentSection = "Recent File List";
constexpr int kRecentFiles = 10;
}  // namespace

UiSettings::UiSettings() : groups_(new Groups) {}
UiSettings::~UiSettings() { delete groups_; }

// The path is kept as Qt text for FilePath(), while the groups get it through PathString. Paths go
// through PathString and PathText in both directions; type names and font faces are converted as
// UTF-8 instead.
void UiSettings::Load(const QString& path) {
  path_ = path;
  groups_->settings.Load(platform::PathString(path));
}
void UiSettings::Refresh() { groups_->settings.Refresh(); }
bool UiSettings::Save() { return groups_->settings.Save(); }
platform::IniFile& UiSettings::File() { return groups_->settings.File(); }

bool UiSettings::OpenLastDoc() const { return groups_->settings.AppWin().GetOpenLastDoc(); }
QString UiSettings::LastActiveDoc() const {
  return platform::PathText(groups_->settings.AppWin().GetLastActiveDoc());
}
void UiSettings::SetLastActiveDoc(const QString& path) {
  groups_->settings.AppWin().SetLastActiveDoc(platform::PathString(path));
}

void UiSettings::LoadApplication() { groups_->settings.Application().Load(); }
bool UiSettings::OpenMultipleCmd() const {
  return groups_->settings.Application().GetOpenMultipleCmd();
}
bool UiSettings::HideConsole(int phase) const {
  return groups_->settings.Application().GetHideConsole(phase);
}

void UiSettings::LoadEditor() { groups_->settings.Editor().Load(); }
// Answers from the Editor group as last loaded, so the views call LoadEditor() first. All four
// defaults of EditorTypeValues are overwritten by the record FindType returns.
EditorTypeValues UiSettings::Editor(const QString& type) const {
  const platform::CEditorTypeSettings r = groups_->settings.Editor().FindType(type.toStdString());
  EditorTypeValues v;
  v.face = QString::fromStdString(r.fontFace);
  v.size = r.fontSize;
  v.tabWidth = r.tabWidth;
  v.autoSaveOnClose = r.autoSaveOnClose;
  return v;
}

void UiSettings::LoadPlacement() { groups_->settings.Placement().Load(); }
int UiSettings::Placement() const { return groups_->settings.Placement().GetPlacement(); }
int UiSettings::ChildPlacement() const {
  return groups_->settings.Placement().GetChildPlacement();
}
SavedPlacement UiSettings::Saved() const {
  const platform::WindowPlacement& p = groups_->settings.Placement().GetWindowPlacement();
  SavedPlacement s;
  s.flags = p.flags;
  s.showCmd = p.showCmd;
  // The stored rectangle has exclusive right and bottom edges, while QRect's corners are
  // inclusive, hence the - 1. A stored left of 10 and right of 110 become QRect corners 10 and
  // 109, a width of 100.
  s.normal = QRect(QPoint(p.normalPosition.left, p.normalPosition.top),
                   QPoint(p.normalPosition.right - 1, p.normalPosition.bottom - 1));
  return s;
}
void UiSettings::SetSaved(const SavedPlacement& placement) {
  // Starts from the placement already held, so that fields not carried by SavedPlacement keep
  // their values.
  platform::WindowPlacement p = groups_->settings.Placement().GetWindowPlacement();
  p.flags = placement.flags;
  p.showCmd = placement.showCmd;
  // The reverse of Saved(): adding 1 makes the edges exclusive again, so 10 to 109 is stored as 10
  // to 110. Both must change together, or a window would grow or shrink by a pixel at each round
  // trip.
  p.normalPosition = {placement.normal.left(), placement.normal.top(),
                      placement.normal.right() + 1, placement.normal.bottom() + 1};
  groups_->settings.Placement().SetWindowPlacement(p);
}
QRect UiSettings::FitToWorkArea(const QRect& current, const QRect& work_area, int& show) {
  // The saved placement only supplies the fields not set below; the show state and rectangle
  // passed on are those of the window now. The group gets both rectangles with exclusive edges and
  // the result is turned back to inclusive ones.
  platform::WindowPlacement now = groups_->settings.Placement().GetWindowPlacement();
  now.showCmd = show;
  now.normalPosition = {current.left(), current.top(), current.right() + 1, current.bottom() + 1};
  const platform::ProfileRect area = {work_area.left(), work_area.top(), work_area.right() + 1,
                                      work_area.bottom() + 1};
  const platform::WindowPlacement fit = groups_->settings.Placement().FitToWorkArea(now, area);
  // The fitted show state may differ from the one passed in, so the caller must use show after the
  // call.
  show = fit.showCmd;
  return QRect(QPoint(fit.normalPosition.left, fit.normalPosition.top),
               QPoint(fit.normalPosition.right - 1, fit.normalPosition.bottom - 1));
}

void UiSettings::LoadWorkspace() { groups_->settings.Workspace().Load(); }
int UiSettings::CharWS() const { return groups_->settings.Workspace().GetCharWS(); }
int UiSettings::NumWS() const { return groups_->settings.Workspace().GetNumWS(); }
// Changes the group in memory; SaveWorkspace() is the call that saves it.
void UiSettings::SetWorkspace(int char_ws, int num_ws) {
  groups_->settings.Workspace().SetCharWS(char_ws);
  groups_->settings.Workspace().SetNumWS(num_ws);
}
bool UiSettings::SaveWorkspace() { return groups_->settings.Workspace().Save(); }

QStringList UiSettings::RecentFiles() const {
  QStringList files;
  for (int i = 1; i <= kRecentFiles; ++i) {
    const std::string f =
        groups_->settings.File().getString(kRecentSection, "File" + std::to_string(i));
    // Entries are numbered from File1, and an empty one is skipped rather than ending the list.
    // With only File1 and File3 filled, the result has two items, so an index in it need not match
    // the number in the file.
    if (!f.empty()) files << platform::PathText(f);
  }
  return files;
}
void UiSettings::SetRecentFiles(const QStringList& files) {
  std::vector<std::string> lines;
  // Renumbers from 1 in list order and drops whatever follows the tenth file: files[0] becomes
  // "File1=..." and files[9] "File10=...". An empty list passes no lines at all.
  for (int i = 0; i < files.size() && i < kRecentFiles; ++i)
    lines.push_back("File" + std::to_string(i + 1) + "=" + platform::PathString(files[i]));
  groups_->settings.File().writeSection(kRecentSection, lines);
}

// ---------------------------------------------------------------------------
// The Settings sheet's pages: each read re-reads its groups from the file,
// each write stores into the groups and writes them.

sheets::GeneralSettings UiSettings::ReadGeneral() {
  auto& placement = groups_->settings.Placement();
  auto& appwin = groups_->settings.AppWin();
  placement.Load();
  appwin.Load();
  return {placement.GetPlacement(), placement.GetChildPlacement(), appwin.GetOpenLastDoc()};
}

bool UiSettings::WriteGeneral(const sheets::GeneralSettings& v) {
  auto& placement = groups_->settings.Placement();
  auto& appwin = groups_->settings.AppWin();
  placement.SetPlacement(v.appPlacement);
  placement.SetChildPlacement(v.childPlacement);
  appwin.SetOpenLastDoc(v.openLastDoc);
  const bool ok = placement.Save();
  // The call to Save stands before ok so that && cannot skip it: AppWin is saved even when the
  // placement failed, and the result is true only if both succeeded.
  return appwin.Save() && ok;
}

sheets::ServerSettings UiSettings::ReadServer() {
  auto& app = groups_->settings.Application();
  app.Load();
  sheets::ServerSettings v;
  // Phases count from 1 but the array from 0, so phase 3 is held in hideConsole[2]. WriteServer
  // uses the same shift.
  for (int k = 1; k <= 3; ++k) v.hideConsole[k - 1] = app.GetHideConsole(k);
  v.openMultipleCmd = app.GetOpenMultipleCmd();
  return v;
}

bool UiSettings::WriteServer(const sheets::ServerSettings& v) {
  auto& app = groups_->settings.Application();
  for (int k = 1; k <= 3; ++k) app.SetHideConsole(k, v.hideConsole[k - 1]);
  app.SetOpenMultipleCmd(v.openMultipleCmd);
  return app.Save();
}

QStringList UiSettings::EditorTypes() {
  std::vector<std::string> types;
  groups_->settings.Editor().GetTypeList(types);
  QStringList out;
  for (const std::string& t : types) out << QString::fromStdString(t);
  return out;
}

std::map<QString, sheets::EditorTypeRecord> UiSettings::ReadEditor() {
  auto& editor = groups_->settings.Editor();
  editor.Load();
  std::map<QString, sheets::EditorTypeRecord> out;
  // The group is loaded before its types are listed and looked up. Each record is filed under its
  // type name, which is also repeated in rec.type.
  for (const QString& type : EditorTypes()) {
    const platform::CEditorTypeSettings r = editor.FindType(type.toStdString());
    sheets::EditorTypeRecord rec;
    rec.type = type;
    rec.autoSaveOnClose = r.autoSaveOnClose;
    rec.useTab = r.useTab;
    rec.tabWidth = r.tabWidth;
    rec.face = QString::fromStdString(r.fontFace);
    rec.size = r.fontSize;
    out[type] = rec;
  }
  return out;
}

bool UiSettings::WriteEditor(const std::map<QString, sheets::EditorTypeRecord>& records) {
  auto& editor = groups_->settings.Editor();
  for (const auto& [type, rec] : records) {
    platform::CEditorTypeSettings r;
    // The type comes from the map's key, not from rec.type, and is stored in upper case: a key
    // "lst" is saved as "LST".
    r.type = type.toUpper().toStdString();
    r.autoSaveOnClose = rec.autoSaveOnClose;
    r.useTab = rec.useTab;
    r.tabWidth = rec.tabWidth;
    r.fontFace = rec.face.toStdString();
    r.fontSize = rec.size;
    // Puts the record into the loaded group only; the single Save after the loop covers them all.
    // Types absent from records are not touched here.
    editor.SetLoaded(r);
  }
  return editor.Save();
}

}  // namespace kvq::ui
