// Services over the open documents: the list of them, the active one, the
// one-command-file rule, the modified marker in titles, and the programs
// beside the front end.
#pragma once

#include <QString>
#include <vector>

#include "platform/process.h"

namespace kvq::ui {

class CAutoSaveDocument;
class CKVQCmdDoc;
class CKVQWinView;

// The open documents of every template in the application's order (or of
// one template), iterated from the first.
class CDocList {
 public:
  CDocList();
  explicit CDocList(int template_id);
  CAutoSaveDocument* Next();
  // The first document whose full path names the same file, or null.
  CAutoSaveDocument* FindByPath(const QString& path) const;
  int GetCount() const { return static_cast<int>(docs_.size()); }

 private:
  std::vector<CAutoSaveDocument*> docs_;
  std::size_t pos_ = 0;
};

void UpdateModifiedTitle(CAutoSaveDocument* doc, bool modified);
CAutoSaveDocument* GetActiveFrameDocument();
CKVQCmdDoc* GetActiveCmdDoc();
CKVQWinView* GetActiveView();
int CountCmdDocs();
CKVQCmdDoc* GetFirstCmdDoc();
bool CloseCmdDoc(CKVQCmdDoc* doc);

// The programs the front end starts, beside its own program: no extension.
inline constexpr const char* kPhase1Exe = platform::g_strPhase1Exe;
inline constexpr const char* kPhase2Exe = platform::g_strPhase2Exe;
inline constexpr const char* kPhase3Exe = platform::g_strPhase3Exe;
inline constexpr const char* kPlotExe = platform::g_strPlotExe;
// The full path of a program beside the front end.
QString ProgramPath(const char* name);
// A regular file with its execute bit.
bool ProgramExists(const QString& path);
// Two names of the same file.
bool IsSamePath(const QString& a, const QString& b);

}  // namespace kvq::ui
