// The viewer's part of the picture tour: the phase programs run on the
// lsat7 and twoforms examples (in scratch folders), then the main window and
// one page of each kind are drawn from their plot files.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/screenshot.h"
#include "plotviewer/viewer/windows.h"

using kvq::platform::SaveScreenshot;
namespace pv = kvq::plotviewer;

namespace {

// Copies the example job into `dir` and runs its phases there (the first
// two for a DIF model, which is not scored); `edits` change the command
// file's text first (each first occurrence, from and to).
bool run_example(const QString& name, const QString& dir, int phases = 3,
                 const QList<QPair<QString, QString>>& edits = {}) {
  const QDir src(QStringLiteral(KVQ_SOURCE_DIR "/examples/") + name);
  for (const QString& f : src.entryList(QDir::Files)) QFile::copy(src.filePath(f), QDir(dir).filePath(f));
  if (!edits.isEmpty()) {
    QFile job(QDir(dir).filePath(name + QStringLiteral(".KVQ")));
    if (!job.open(QIODevice::ReadOnly)) return false;
    QString text = QString::fromLatin1(job.readAll());
    job.close();
    for (const auto& [from, to] : edits) text.replace(text.indexOf(from), from.size(), to);
    job.setPermissions(job.permissions() | QFileDevice::WriteOwner);
    if (!job.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    job.write(text.toLatin1());
  }
  const QString bin = QCoreApplication::applicationDirPath();
  for (const char* phase : {"KVQ1", "KVQ2", "KVQ3"}) {
    if (phase[3] - '0' > phases) break;
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QDir(bin).filePath(QString::fromLatin1(phase)), {name, QStringLiteral("CHAR=500"), QStringLiteral("NUM=2000")});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
      std::fprintf(stderr, "%s failed on %s\n", phase, qPrintable(name));
      return false;
    }
  }
  return true;
}

// Opens a kind's page in `window` and saves its picture.
bool shoot(pv::MainWindow& window, int kind, const QString& picture) {
  window.command(kind);
  pv::PlotPage* page = window.page();
  if (!page) return false;
  page->chart().ensure_built();
  return SaveScreenshot(page, picture);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Kavro-QX"));
  QTemporaryDir lsat7, twoforms, dif, groups;
  if (!run_example(QStringLiteral("lsat7"), lsat7.path()) || !run_example(QStringLiteral("twoforms"), twoforms.path()) ||
      !run_example(QStringLiteral("dif"), dif.path(), 2))
    return 1;
  // Two groups with their fit plots combined, and the scores saved.
  if (!run_example(QStringLiteral("twoforms"), groups.path(), 3,
                   {{QStringLiteral("ISTat = 'twoforms.IST'"), QStringLiteral("SCOre = 'twoforms.SCO'")},
                    {QStringLiteral("CRIt = 0.001"), QStringLiteral("CRIt = 0.001, PLOt = 1.0")}}))
    return 1;
  int failures = 0;
  {
    pv::MainWindow window(lsat7.path());
    window.setMinimumSize(1200, 900);
    failures += !SaveScreenshot(&window, QStringLiteral("plotviewer-main"));
    failures += !shoot(window, pv::kIcc, QStringLiteral("plotviewer-icc"));
    failures += !shoot(window, pv::kHistogram, QStringLiteral("plotviewer-histogram"));
    failures += !shoot(window, pv::kBivariate, QStringLiteral("plotviewer-regression"));
  }
  {
    pv::MainWindow window(twoforms.path());
    failures += !shoot(window, pv::kInformation, QStringLiteral("plotviewer-information"));
    failures += !shoot(window, pv::kIccAndInfo, QStringLiteral("plotviewer-icc-and-info"));
    failures += !shoot(window, pv::kTotalInfo, QStringLiteral("plotviewer-total-information"));
    failures += !shoot(window, pv::kMatrix, QStringLiteral("plotviewer-matrix"));
  }
  {
    // Each item once for each group of a DIF run: the pages name the group.
    pv::MainWindow window(dif.path());
    failures += !shoot(window, pv::kIccAndInfo, QStringLiteral("plotviewer-dif-icc-and-info"));
    failures += !shoot(window, pv::kMatrix, QStringLiteral("plotviewer-dif-matrix"));
    failures += !shoot(window, pv::kTotalInfo, QStringLiteral("plotviewer-dif-total-information"));
  }
  {
    // The score graphs name each group as the run's command file does.
    pv::MainWindow window(groups.path());
    failures += !shoot(window, pv::kHistogram, QStringLiteral("plotviewer-groups-histogram"));
  }
  return failures == 0 ? 0 : 1;
}
