/*
 * Finds open documents through the application object: by template, by path, or as the active one
 * of the main window. CDocList copies the application's list when it is built, so a document
 * opened or closed later does not change it, and a pointer in it must not be used once its
 * document is gone. Without an application or main window the lookups give an empty list or null.
 */
#include "ui/doc_services.h"

#include "platform/file_services.h"
#include "platform/path_text.h"

#include "ui/application.h"
#include "ui/command_ids.h"
#include "ui/documents.h"
#include "ui/main_frame.h"
#include "ui/views.h"

namespace kvq::ui {

CDocList::CDocList() {
  if (App()) docs_ = App()->Documents();
}

CDocList::CDocList(int template_id) {
  if (App() && template_id) docs_ = App()->Documents(template_id);
}

CAutoSaveDocument* CDocList::Next() { return pos_ < docs_.size() ? docs_[pos_++] : nullptr; }

CAutoSaveDocument* CDocList::FindByPath(const QString& path) const {
  for (CAutoSaveDocument* doc : docs_)
    if (IsSamePath(doc->GetPathName(), path)) return doc;
  return nullptr;
}

bool IsSamePath(const QString& a, const QString& b) {
  // Two documents without a path do not count as the same file.
  if (a.isEmpty() || b.isEmpty()) return false;
  return platform::IsSamePath(platform::PathString(a), platform::PathString(b));
}

void UpdateModifiedTitle(CAutoSaveDocument* doc, bool modified) {
  QString title = doc->GetTitle();
  const bool marked = title.endsWith(QLatin1String(" *"));
  // The marker is two characters, so "JOB *" goes back to "JOB"; a title already in the wanted
  // state is not set again.
  if (!marked && modified) doc->SetTitle(title + QLatin1String(" *"));
  else if (marked && !modified) doc->SetTitle(title.left(title.size() - 2));
}

CAutoSaveDocument* GetActiveFrameDocument() {
  if (!App() || !App()->MainFrame()) return nullptr;
  return App()->MainFrame()->ActiveDocument();
}

CKVQCmdDoc* GetActiveCmdDoc() { return qobject_cast<CKVQCmdDoc*>(GetActiveFrameDocument()); }

CKVQWinView* GetActiveView() {
  if (!App() || !App()->MainFrame()) return nullptr;
  return App()->MainFrame()->ActiveView();
}

int CountCmdDocs() { return CDocList(id::IDR_KVQCMDTYPE).GetCount(); }

CKVQCmdDoc* GetFirstCmdDoc() {
  return qobject_cast<CKVQCmdDoc*>(CDocList(id::IDR_KVQCMDTYPE).Next());
}

bool CloseCmdDoc(CKVQCmdDoc* doc) { return App()->CloseDocument(doc); }

QString ProgramPath(const char* name) {
  return (App() ? App()->ProgramDirectory() : QString()) + QLatin1String(name);
}

bool ProgramExists(const QString& path) { return platform::ProgramExists(platform::PathString(path)); }

}  // namespace kvq::ui

