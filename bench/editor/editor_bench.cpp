// The editor on a listing of 50 MB (500,000 lines): opening and showing it,
// a Find Next that searches all of it, typing one character, and the memory
// that 40 undo steps add. Goals: open < 1.5 s, find < 100 ms, typing < 16 ms,
// 40 undo steps < 100 MB. Opening shows the first screenful; the rest of the
// text enters the document from the event loop (the "loaded_s" counter: until
// all of it is there).
#include "editor/views.h"
#include "editor/find.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 500'000;

// A listing of our own: 100 characters a line, CR LF line ends, some bytes
// above 0x7F.
std::string MakeListing() {
  std::string s;
  s.reserve(std::size_t(kLines) * 102);
  char buf[160];
  for (int i = 0; i < kLines; ++i) {
    const int n = std::snprintf(buf, sizeof buf,
                                " ITEM%07d  %8.5f %8.5f %8.5f  %6.3f  %7d  LISTING LINE \xb1%-22d\r\n",
                                i, (i % 97) * 0.0123, (i % 89) * -0.0456, (i % 83) * 0.0789,
                                (i % 7) * 0.5, i * 3, i);
    s.append(buf, std::size_t(n));
  }
  s += "THE END\r\n";
  return s;
}

const std::string& Listing() {
  static const std::string s = MakeListing();
  return s;
}

QString ListingFile() {
  static QTemporaryDir dir;
  static const QString path = dir.path() + "/big.PH2";
  static bool written = false;
  if (!written) {
    std::ofstream(path.toStdString(), std::ios::binary) << Listing();
    written = true;
  }
  return path;
}

struct Window {
  Window() {
    view = std::make_unique<CStdEdtEditView>();
    view->OnCreate();
    view->resize(1000, 700);
    view->show();
    QApplication::processEvents();
  }
  void Open() {
    QFile f(ListingFile());
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    view->SerializeLoad(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QApplication::processEvents();  // shown: laid out and painted
  }
  // Runs the event loop until the whole text is in the document.
  void WaitLoaded() {
    while (ctrl()->IsLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  void OpenAll() {
    Open();
    WaitLoaded();
  }
  CStdZQEditCtrlEx* ctrl() { return view->GetEditCtrl(); }
  std::unique_ptr<CStdEdtEditView> view;
};

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

void BM_OpenAndShow(benchmark::State& state) {
  ListingFile();
  double loaded = 0;
  for (auto _ : state) {
    Window w;
    QElapsedTimer t;
    t.start();
    w.Open();
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    w.WaitLoaded();
    loaded += double(t.nsecsElapsed()) / 1e9;
    if (w.ctrl()->GetLineCount() != kLines + 2) state.SkipWithError("wrong line count");
    if (w.ctrl()->GetFileBytes() != Listing()) state.SkipWithError("text differs");
  }
  state.counters["loaded_s"] = loaded / double(state.iterations());
  state.counters["MB"] = double(Listing().size()) / 1e6;
}
BENCHMARK(BM_OpenAndShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindNextThroughAll(benchmark::State& state) {
  Window w;
  w.OpenAll();
  ZQGetEditState().strFind = "THE END";
  ZQGetEditState().bMatchCase = 0;
  for (auto _ : state) {
    w.ctrl()->SetSel(0, 0);
    w.ctrl()->FindNext();  // from the top to the last line
    benchmark::DoNotOptimize(w.ctrl()->GetSel());
  }
  if (w.ctrl()->GetSel().cpMin != w.ctrl()->GetTextLength() - 8) state.SkipWithError("not found");
}
BENCHMARK(BM_FindNextThroughAll)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_TypeOneCharacter(benchmark::State& state) {
  Window w;
  w.OpenAll();
  w.ctrl()->GotoLine(kLines / 2, 10);
  QApplication::processEvents();
  for (auto _ : state) {
    QTest::keyClick(w.ctrl(), Qt::Key_X);
    QApplication::processEvents();  // and painted
  }
}
BENCHMARK(BM_TypeOneCharacter)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_FortyUndoSteps(benchmark::State& state) {
  for (auto _ : state) {
    Window w;
    w.OpenAll();
    w.ctrl()->SetAutoindent(false);  // Enter is then one step, not two
    const long before = ResidentBytes();
    // 40 steps of their own: a line typed in one place, a block indented in
    // another, a Replace All of one word, lines deleted...
    for (int i = 0; i < 40; ++i) {
      const int line = (i * 12'345) % kLines;
      switch (i % 4) {
        case 0:
          w.ctrl()->GotoLine(line, 3);
          QTest::keyClicks(w.ctrl(), "typed");
          break;
        case 1:
          w.ctrl()->SetSel(w.ctrl()->LineIndex(line), w.ctrl()->LineIndex(line + 50));
          w.ctrl()->IndentBlock();
          break;
        case 2:
          w.ctrl()->SetSel(w.ctrl()->LineIndex(line), w.ctrl()->LineIndex(line + 200));
          QTest::keyClick(w.ctrl(), Qt::Key_Delete);
          break;
        default:
          w.ctrl()->GotoLine(line, 0);
          QTest::keyClick(w.ctrl(), Qt::Key_Return);
          break;
      }
    }
    QApplication::processEvents();
    const long after = ResidentBytes();
    state.counters["steps"] = double(w.ctrl()->GetCmdProc().GetCommands().size());
    state.counters["undo_MB"] = double(w.ctrl()->UndoMemoryUsed()) / 1e6;
    state.counters["rss_added_MB"] = double(after - before) / 1e6;
    int undone = 0;
    while (w.ctrl()->Undo()) ++undone;
    if (undone != 40 || w.ctrl()->GetFileBytes() != Listing()) state.SkipWithError("undo lost text");
  }
}
BENCHMARK(BM_FortyUndoSteps)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
