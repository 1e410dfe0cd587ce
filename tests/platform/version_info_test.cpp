/*
 * Checks build date parsing, the product record found by program name, and the report of a link
 * that fails to open. The link test swaps in its own opener and records prompts with
 * ScriptedPrompts, so nothing is really opened or shown.
 */
#include "platform/version_info.h"

#include "platform/prompts.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace kvq::platform;

namespace {

TEST(BuildDate, Parse) {
  // Day 0 passes, also when no day is given, and 32 fails; 1995 and 9999 pass while 1994 and 10000
  // fail. A failure clears all three fields.
  struct Case { const char* text; bool ok; int day; const char* month; int year; } cases[] = {
      {"15 March, 2001", true, 15, "March", 2001},
      {"32 March, 2001", false, 0, "", 0},
      {"15 March, 1994", false, 0, "", 0},
      {"31 December, 9999", true, 31, "December", 9999},
      {"0 May, 1995", true, 0, "May", 1995},
      {"1 May, 10000", false, 0, "", 0},
      {"15 March 2001", false, 0, "", 0},  // no comma: no year
      {"15 , 2001", false, 0, "", 0},      // no month
      {"March, 2001", true, 0, "March", 2001},
      {"", false, 0, "", 0},
      {"7  June,2003", true, 7, "June", 2003},
  };
  for (const Case& c : cases) {
    CBuildDate d;
    // A stale value, so that a Parse which leaves the day alone is caught.
    d.day = 99;
    EXPECT_EQ(d.Parse(c.text), c.ok) << c.text;
    EXPECT_EQ(d.day, c.day) << c.text;
    EXPECT_EQ(d.month, c.month) << c.text;
    EXPECT_EQ(d.year, c.year) << c.text;
  }
}

TEST(VersionInfo, ReadsTheCompiledInRecord) {
  CVersionInfo v;
  EXPECT_EQ(v.productMajor, -1);
  ASSERT_TRUE(v.Read("/opt/kvq/bin/KVQWin"));
  EXPECT_EQ(v.internalName, "KVQWin");
  EXPECT_EQ(v.productName, "Kavro-QX");
  EXPECT_GE(v.productMajor, 0);
  EXPECT_EQ(v.productVersion, std::to_string(v.productMajor) + "." + std::to_string(v.productMinor) +
                                  "." + std::to_string(v.productBuild) + "." +
                                  std::to_string(v.productRevision));
  // The build date is written the way the parser reads it.
  EXPECT_GE(v.buildDate.year, 2024);
  EXPECT_FALSE(v.buildDate.month.empty());
  CVersionInfo other;
  EXPECT_FALSE(other.Read("notepad.exe"));
  // A failed Read leaves the -1 of a fresh object.
  EXPECT_EQ(other.productMajor, -1);
  // Folder, extension and letter case are ignored in the lookup, and the name comes back in its
  // own spelling.
  EXPECT_TRUE(other.Read("KVQWPLOT.EXE"));
  EXPECT_EQ(other.internalName, "KVQWPlot");
}

TEST(OpenUrl, AFailureBeepsAndSaysWhy) {
  ScriptedPrompts script;
  // Static, so the lambda can use it without a capture.
  static QString asked;
  UrlOpener previous = SetUrlOpener([](const QString& url) {
    asked = url;
    return url.startsWith("mailto:");
  });
  EXPECT_TRUE(OpenUrl("mailto:support@example.invalid"));
  EXPECT_TRUE(script.calls().empty());
  EXPECT_FALSE(OpenUrl("http://www.example.invalid/"));
  EXPECT_EQ(asked, "http://www.example.invalid/");
  // Put back before the ASSERT below, which would leave the test early.
  SetUrlOpener(previous);
  // Both entries belong to the failed call: first the beep, then the message.
  ASSERT_EQ(script.calls().size(), 2u);
  EXPECT_EQ(script.calls()[0].kind, PromptCall::Kind::Beep);
  EXPECT_EQ(script.calls()[1].text,
            "Unable to open hyperlink:\n\nThere is no application associated\nwith the given "
            "filename extension.");
  EXPECT_EQ(script.calls()[1].icon, Icon::Warning);
  EXPECT_EQ(HyperlinkErrorText(99), "Unknown Error (99) occurred.");
  EXPECT_EQ(HyperlinkErrorText(26), "A sharing violation occurred. ");
}

}  // namespace
