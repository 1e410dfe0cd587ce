// Enter Data on a raw data file of 1,000,000 records of 100 columns (about
// 102 MB): opening it into the page and showing it, scrolling to its end,
// and saving it. Goals: open < 2 s, scroll to the end < 50 ms, the memory
// the open adds < 2 x the file's size, save < 2 s.
#include "model/kvq_def.h"
#include "platform/prompts.h"
#include "sheets/data_sheets.h"
#include "sheets/doc_commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kRecords = 1'000'000;

// Built on the first call and shared by every benchmark here; the folder and the files in it are
// removed when the static is destroyed at exit.
QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

// Our own records: a 6-character ID, a blank, 93 responses; CR LF.
const QString& DataFile() {
  // Both statics live for the whole run, so the records are written once and later calls only
  // return the path. The stream is local to the if block, hence flushed and closed before the path
  // is returned.
  static const QString path = Dir().filePath("big.dat");
  static bool written = false;
  if (!written) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    std::string line(100, ' ');
    line += "\r\n";
    for (int i = 0; i < kRecords; ++i) {
      // Six digits and the terminating NUL fill bytes 0 to 6; the next line turns that NUL back
      // into the blank of column 7.
      std::snprintf(line.data(), 7, "%06d", i % 1000000);
      line[6] = ' ';
      // Digits 0 to 4, varying by record and column: i = 1, j = 2 gives (7 + 26) % 5 = 3.
      for (int j = 0; j < 93; ++j) line[7 + static_cast<std::size_t>(j)] = char('0' + (i * 7 + j * 13) % 5);
      out << line;
    }
    written = true;
  }
  return path;
}

// The second field of statm counts resident pages, taken here as 4096 bytes each; 0 if the file
// can't be read.
long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

// The page is given a pointer to def, so def is declared before it and outlives it: members are
// destroyed in reverse order.
struct Page {
  Page() {
    def.Parse(
        "BIG\r\n\r\n>GLOBAL NPArm = 2, DFName = 'big.dat';\r\n>LENGTH NITems = (93);\r\n"
        ">INPUT NTOtal = 93, NIDchar = 6;\r\n>ITEMS INAmes = (I01(1)I93);\r\n"
        ">TEST1 TNAme = 'BIG', INUmber = (1(1)93);\r\n(6A1,1X,93A1)\r\n>CALIB NQPt = 11;\r\n"
        ">SCORE METhod = 2;\r\n");
    page = std::make_unique<kvq::sheets::CppEDEnterData>();
    page->SetCommandFile({&def, Dir().filePath("big.KVQ")});
    page->Create();
    page->OnSetActive();
    page->resize(900, 650);
    page->show();
    QApplication::processEvents();
  }
  void Open() {
    page->OnOpen();
    QApplication::processEvents();  // shown: laid out and painted
  }
  kvq::platform::ScriptedPrompts prompts;
  kvq::model::CKVQDef def;
  std::unique_ptr<kvq::sheets::CppEDEnterData> page;
};

void BM_Open(benchmark::State& state) {
  DataFile();
  const double file = double(QFile(DataFile()).size());
  double added = 0;
  for (auto _ : state) {
    Page p;
    // Taken once the empty page is already shown, so the difference leaves out the cost of the
    // window itself.
    const long before = ResidentBytes();
    QElapsedTimer t;
    t.start();
    p.Open();
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    // Overwritten on each pass: the counters report the last one.
    added = double(ResidentBytes() - before);
    if (p.page->Grid()->model()->rowCount() != kRecords) state.SkipWithError("wrong row count");
  }
  state.counters["file_MB"] = file / 1e6;
  state.counters["added_MB"] = added / 1e6;
  state.counters["memory_x_file"] = added / file;
}
BENCHMARK(BM_Open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollToEnd(benchmark::State& state) {
  Page p;
  p.Open();
  for (auto _ : state) {
    // Back to the top and painted before the clock starts, so each pass covers the full distance.
    p.page->Grid()->scrollToTop();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    p.page->Grid()->scrollToBottom();
    QApplication::processEvents();  // the last rows painted
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
  }
  // The row two pixels above the bottom edge must be 999,960 or later.
  if (p.page->Grid()->rowAt(p.page->Grid()->viewport()->height() - 2) < kRecords - 40)
    state.SkipWithError("not at the end");
}
BENCHMARK(BM_ScrollToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Save(benchmark::State& state) {
  Page p;
  p.Open();
  // Saving under another name leaves big.dat intact for the size comparison below.
  p.page->Ctl<QLineEdit>(kvq::sheets::CppEDEnterData::IDC_FILE_NAME)->setText("copy.dat");
  for (auto _ : state) {
    QFile::remove(Dir().filePath("copy.dat"));
    QElapsedTimer t;
    t.start();
    const bool saved = p.page->OnSave();
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    if (!saved) state.SkipWithError("not saved");
  }
  if (QFile(Dir().filePath("copy.dat")).size() != QFile(DataFile()).size())
    state.SkipWithError("copy differs in size");
}
BENCHMARK(BM_Save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
