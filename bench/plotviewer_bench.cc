// The plot viewer's pages, each built and painted whole: the page window
// opened from the main window (the plot file check included), its graphs
// read from the plot files and recorded, and the page painted into a
// picture of 1100 x 800 pixels.  The item pages come from a generated
// 100-item three-parameter run (bench/gen_3pl.cc: 1000 examinees, KVQ1 and
// KVQ2), so the matrix is 10 x 10; the score pages from the lsat7 example
// (KVQ1 to KVQ3).  The goal: every page under 100 ms.
//   build/bin/bench_plotviewer [--benchmark_filter=Matrix]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "plotviewer/viewer/windows.h"

namespace pv = kvq::plotviewer;

namespace {

bool run(const QString& dir, const QString& program, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(QDir(QStringLiteral(KVQ_BIN_DIR)).filePath(program), args);
  return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

const QStringList kSizes = {QStringLiteral("CHAR=500"), QStringLiteral("NUM=2000")};

struct Runs {
  QTemporaryDir items, scores;
  bool ok = false;
  Runs() {
    ok = run(items.path(), QStringLiteral("gen_3pl"), {QStringLiteral("g100"), QStringLiteral("1000"), QStringLiteral("100")}) &&
         run(items.path(), QStringLiteral("KVQ1"), QStringList{QStringLiteral("g100")} + kSizes) &&
         run(items.path(), QStringLiteral("KVQ2"), QStringList{QStringLiteral("g100")} + kSizes);
    const QDir src(QStringLiteral(KVQ_SOURCE_DIR "/examples/lsat7"));
    for (const QString& f : src.entryList(QDir::Files)) QFile::copy(src.filePath(f), QDir(scores.path()).filePath(f));
    for (const char* phase : {"KVQ1", "KVQ2", "KVQ3"})
      ok = ok && run(scores.path(), QString::fromLatin1(phase), QStringList{QStringLiteral("lsat7")} + kSizes);
  }
};

Runs* runs = nullptr;

void page(benchmark::State& state, int kind, bool items) {
  if (!runs->ok) {
    state.SkipWithError("the phase programs did not run");
    return;
  }
  pv::MainWindow window(items ? runs->items.path() : runs->scores.path());
  QImage picture(1100, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    window.command(kind);
    pv::PlotPage* p = window.page();
    if (!p) {
      state.SkipWithError("no page");
      return;
    }
    p->chart().resize(picture.size());
    p->chart().ensure_built();
    QPainter painter(&picture);
    p->chart().paint_page(painter, QRectF(picture.rect()));
    painter.end();
    benchmark::DoNotOptimize(picture.bits());
    window.close_page();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void BM_ItemCharacteristicCurve(benchmark::State& s) { page(s, pv::kIcc, true); }
void BM_ItemInformation(benchmark::State& s) { page(s, pv::kInformation, true); }
void BM_IccAndInformation(benchmark::State& s) { page(s, pv::kIccAndInfo, true); }
void BM_TotalInformation(benchmark::State& s) { page(s, pv::kTotalInfo, true); }
void BM_Matrix10x10(benchmark::State& s) { page(s, pv::kMatrix, true); }
void BM_Histogram(benchmark::State& s) { page(s, pv::kHistogram, false); }
void BM_Regression(benchmark::State& s) { page(s, pv::kBivariate, false); }

BENCHMARK(BM_ItemCharacteristicCurve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemInformation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IccAndInformation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TotalInformation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matrix10x10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Regression)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Runs r;
  runs = &r;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
