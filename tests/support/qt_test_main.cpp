// The main of every desktop test program: one QApplication for the whole run,
// on the offscreen platform unless the environment names another, so no test
// needs a display. Listing the tests (CTest's discovery) starts no Qt at all.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>

// Qt and the font libraries keep caches for the life of the process that the
// leak checker of sanitizer builds would report; our own code is still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6\n"
         "leak:libfontconfig\n"
         "leak:libfreetype\n"
         "leak:libglib\n"
         "leak:libdbus\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName("KVQWin");
  return RUN_ALL_TESTS();
}
