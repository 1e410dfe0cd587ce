#include "ui/ui_settings.h"

namespace kvq::ui {

struct UiSettings::Groups {
  bool openLastDoc = true;
  QString lastActiveDoc;
  bool openMultipleCmd = false;
  bool hideConsole[3] = {false, false, false};
  int placement = 2;
  int childPlacement = 1;
  SavedPlacement saved;
  int charWS = 500;
  int numWS = 2000;
  QStringList recent;
};

UiSettings::UiSettings() : groups_(new Groups) {}
UiSettings::~UiSettings() { delete groups_; }

void UiSettings::Load(const QString& path) {
  path_ = path;
  Refresh();
}
void UiSettings::Refresh() {}
bool UiSettings::Save() { return true; }
bool UiSettings::OpenLastDoc() const { return groups_->openLastDoc; }
QString UiSettings::LastActiveDoc() const { return groups_->lastActiveDoc; }
void UiSettings::SetLastActiveDoc(const QString& path) { groups_->lastActiveDoc = path; }
void UiSettings::LoadApplication() {}
bool UiSettings::OpenMultipleCmd() const { return groups_->openMultipleCmd; }
bool UiSettings::HideConsole(int phase) const {
  return phase >= 1 && phase <= 3 && groups_->hideConsole[phase - 1];
}
void UiSettings::LoadEditor() {}
EditorTypeValues UiSettings::Editor(const QString&) const { return {}; }
void UiSettings::LoadPlacement() {}
int UiSettings::Placement() const { return groups_->placement; }
int UiSettings::ChildPlacement() const { return groups_->childPlacement; }
SavedPlacement UiSettings::Saved() const { return groups_->saved; }
void UiSettings::SetSaved(const SavedPlacement& placement) { groups_->saved = placement; }
void UiSettings::LoadWorkspace() {}
int UiSettings::CharWS() const { return groups_->charWS; }
int UiSettings::NumWS() const { return groups_->numWS; }
void UiSettings::SetWorkspace(int char_ws, int num_ws) {
  groups_->charWS = char_ws;
  groups_->numWS = num_ws;
}
bool UiSettings::SaveWorkspace() { return true; }
QStringList UiSettings::RecentFiles() const { return groups_->recent; }
void UiSettings::SetRecentFiles(const QStringList& files) { groups_->recent = files; }

sheets::GeneralSettings UiSettings::ReadGeneral() {
  return {groups_->placement, groups_->childPlacement, groups_->openLastDoc};
}
bool UiSettings::WriteGeneral(const sheets::GeneralSettings& v) {
  groups_->placement = v.appPlacement;
  groups_->childPlacement = v.childPlacement;
  groups_->openLastDoc = v.openLastDoc;
  return true;
}
sheets::ServerSettings UiSettings::ReadServer() {
  sheets::ServerSettings v;
  for (int i = 0; i < 3; ++i) v.hideConsole[i] = groups_->hideConsole[i];
  v.openMultipleCmd = groups_->openMultipleCmd;
  return v;
}
bool UiSettings::WriteServer(const sheets::ServerSettings& v) {
  for (int i = 0; i < 3; ++i) groups_->hideConsole[i] = v.hideConsole[i];
  groups_->openMultipleCmd = v.openMultipleCmd;
  return true;
}
QStringList UiSettings::EditorTypes() { return {"KVQ", "PH1", "PH2", "PH3", "*"}; }
std::map<QString, sheets::EditorTypeRecord> UiSettings::ReadEditor() {
  std::map<QString, sheets::EditorTypeRecord> out;
  for (const QString& t : EditorTypes()) out[t].type = t;
  return out;
}
bool UiSettings::WriteEditor(const std::map<QString, sheets::EditorTypeRecord>&) { return true; }

}  // namespace kvq::ui
