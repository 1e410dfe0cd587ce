// The data grid on 1,000,000 virtual rows of 10 columns: opening it (columns
// built, rows announced, shown and painted) and jumping to the last row (made
// current, scrolled into view and painted). Goals: open < 200 ms, jump < 50 ms,
// and no widget or copy of the data per row: the rows asked of the source and
// the memory the open adds stay small.
#include "grid/data_grid.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1'000'000;
constexpr int kCols = 10;

// The page's own data: one short line per row, the grid reads it by row.
const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v(kRows);
    char buf[64];
    for (int i = 0; i < kRows; ++i) {
      std::snprintf(buf, sizeof buf, "%07d%c%c1011001101%3d", i, 'A' + i % 3, 'a' + i % 7, i % 5);
      v[static_cast<std::size_t>(i)] = buf;
    }
    return v;
  }();
  return lines;
}

void Fill(int row, QVariantList& values) {
  const std::string& line = Lines()[static_cast<std::size_t>(row)];
  values.reserve(kCols);
  values.append(row + 1);
  for (int c = 1; c < kCols; ++c)
    values.append(QString::fromLatin1(line.data() + (c - 1) * 2, 2));
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4096;
}

std::unique_ptr<kvq::grid::CDataGrid> Open() {
  auto grid = std::make_unique<kvq::grid::CDataGrid>();
  grid->resize(900, 600);
  grid->ColumnSet().SetCount(kCols);
  for (int c = 0; c < kCols; ++c) {
    grid->ColumnSet().Item(c).SetHeading(c == 0 ? QStringLiteral("Case Number")
                                                : QStringLiteral("Field %1").arg(c));
    grid->ColumnSet().Item(c).SetWidth(80);
  }
  grid->SetVirtualRows(kRows, Fill);
  grid->show();
  QApplication::processEvents();  // laid out and painted
  return grid;
}

void BM_OpenMillionRows(benchmark::State& state) {
  Lines();
  for (auto _ : state) {
    const long before = ResidentBytes();
    QElapsedTimer t;
    t.start();
    auto grid = Open();
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    state.counters["rows_asked"] = double(grid->RowRequests());
    state.counters["rss_added_MB"] = double(ResidentBytes() - before) / 1e6;
    if (grid->RowSet().Count() != kRows) state.SkipWithError("wrong row count");
  }
}
BENCHMARK(BM_OpenMillionRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JumpToLastRow(benchmark::State& state) {
  auto grid = Open();
  for (auto _ : state) {
    grid->CurCell().SetRow(0);
    grid->RowSet().SetFirstVisible(0);
    QApplication::processEvents();
    const long long asked = grid->RowRequests();
    QElapsedTimer t;
    t.start();
    grid->CurCell().SetRow(kRows - 1);
    grid->CellSet().Item(kRows - 1, 0).MakeVisible();
    QApplication::processEvents();  // painted
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    state.counters["rows_asked"] = double(grid->RowRequests() - asked);
    if (grid->CellSet().Item(kRows - 1, 0).Int() != kRows) state.SkipWithError("wrong last row");
  }
}
BENCHMARK(BM_JumpToLastRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
