// Colouring scripts: the VBScript formatter over a script of 1 MB, opening
// that script in a coloured view, and one keystroke in a coloured JScript of
// 50,000 lines (with multi-line comments). Goals: formatting 1 MB < 100 ms,
// a keystroke < 16 ms.
#include "editor/script_formatters.h"
#include "editor/script_views.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// A VBScript of our own, line after line of declarations, calls, strings,
// numbers and comments, to the size asked for.
std::string MakeVBScript(std::size_t bytes) {
  std::string s;
  s.reserve(bytes + 200);
  char buf[200];
  for (int i = 0; s.size() < bytes; ++i) {
    const int n = std::snprintf(
        buf, sizeof buf,
        "Dim score%d: score%d = CInt(&H%X& + %d.5e-2) Mod 7 ' item %d\n"
        "If IsNumeric(score%d) And score%d > 0 Then MsgBox \"Item %d\", vbOKOnly\n",
        i, i, i & 0xFFF, i % 100, i, i, i, i);
    s.append(buf, std::size_t(n));
  }
  return s;
}

// A JScript of the given number of lines, every tenth a short block comment
// over three lines.
std::string MakeJScript(int lines) {
  std::string s;
  char buf[160];
  for (int i = 0; i < lines; ++i) {
    int n = 0;
    switch (i % 10) {
      case 0: n = std::snprintf(buf, sizeof buf, "/* block %d\n", i); break;
      case 2: n = std::snprintf(buf, sizeof buf, "   ends here */ var a%d = 0x%X;\n", i, i); break;
      default:
        n = std::snprintf(buf, sizeof buf, "if (a%d != null) { total += a%d * %d.25; } // %d\n", i % 10,
                          i % 10, i, i);
        break;
    }
    s.append(buf, std::size_t(n));
  }
  return s;
}

const std::string& OneMegabyte() {
  static const std::string s = MakeVBScript(1 << 20);
  return s;
}

void BM_FormatOneMegabyte(benchmark::State& state) {
  CZQVBScriptFormater f;
  const std::string& text = OneMegabyte();
  std::u16string wide(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) wide[i] = text[i] == '\n' ? u'\r' : char16_t(text[i]);
  std::vector<std::uint16_t> attributes(text.size());
  for (auto _ : state) {
    std::fill(attributes.begin(), attributes.end(), 0);
    f.GetScriptTextAttributes(wide.data(), wide.size(), attributes.data());
    benchmark::DoNotOptimize(attributes.data());
  }
  state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_FormatOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(20);

template <class View>
struct Window {
  Window() {
    view = std::make_unique<View>();
    view->OnCreate();
    view->resize(1000, 700);
    view->show();
    QApplication::processEvents();
  }
  CZQEditCtrl* ctrl() { return view->GetEditCtrl(); }
  std::unique_ptr<View> view;
};

void BM_OpenOneMegabyteColoured(benchmark::State& state) {
  for (auto _ : state) {
    Window<CZQVBScriptEditView> w;
    QElapsedTimer t;
    t.start();
    w.ctrl()->SetText(OneMegabyte());
    QApplication::processEvents();  // shown, the visible lines coloured
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    if (w.ctrl()->GetCategoryAt(0) != 1) state.SkipWithError("not coloured");
  }
}
BENCHMARK(BM_OpenOneMegabyteColoured)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeystrokeIn50000Lines(benchmark::State& state) {
  Window<CZQJScriptEditView> w;
  w.ctrl()->SetText(MakeJScript(50'000));
  w.ctrl()->GotoLine(25'005, 10);
  QApplication::processEvents();
  const long before = w.ctrl()->ColouredCharacters();
  long keys = 0;
  for (auto _ : state) {
    QTest::keyClick(w.ctrl(), Qt::Key_X);
    QApplication::processEvents();  // and painted
    ++keys;
  }
  state.counters["chars_coloured_per_key"] = double(w.ctrl()->ColouredCharacters() - before) / double(keys);
}
BENCHMARK(BM_KeystrokeIn50000Lines)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_OpenCommentIn50000Lines(benchmark::State& state) {
  // Typing "/*" and deleting it again: the comment reaches the next closer.
  Window<CZQJScriptEditView> w;
  w.ctrl()->SetText(MakeJScript(50'000));
  w.ctrl()->GotoLine(25'005, 0);
  QApplication::processEvents();
  for (auto _ : state) {
    QTest::keyClicks(w.ctrl(), "/*");
    QApplication::processEvents();
    QTest::keyClick(w.ctrl(), Qt::Key_Backspace);
    QTest::keyClick(w.ctrl(), Qt::Key_Backspace);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_OpenCommentIn50000Lines)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
