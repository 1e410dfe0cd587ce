/*
 * Takes settings from INI text to memory and back: parsing of single values, naming of sections
 * and keys, defaults, saving, lookup of editor types, window placement and the place of the file.
 * Most tests point a CKVQSettings at a file in a TempFolder and read it through the getters of its
 * groups. Where a value must survive, a second object loads the same file, so it counts as kept
 * only if it came back from disk. Key names are compared letter by letter, so LastActieDoc and
 * OpenMulitpleCmd have to stay exactly as they stand here.
 */
#include "platform/settings.h"

#include "platform/path_text.h"
#include "platform/prompts.h"
#include "qt_printers.h"
#include "temp_folder.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kvq::platform;

namespace {

// One group on a file of the given text.
struct GroupFixture {
  // The file is written in the body, after ini was constructed with its path, so the tests count
  // on IniFile reading the file later than in its constructor.
  explicit GroupFixture(const std::string& text) : ini(dir / "KVQWin.INI") {
    WriteBytes(dir / "KVQWin.INI", text);
  }
  // Must stay declared before ini: members are initialised in this order and ini takes its path
  // from dir. In reverse, ini is destroyed before the folder is removed.
  TempFolder dir;
  IniFile ini;
};

TEST(ProfileValues, PointsAndRectangles) {
  // Letter case, spaces and text around the pattern do not matter, but each token must be found.
  // Numbers follow C prefixes, so 0x10 gives 16 and 010 is octal and gives 8. The numbers of a
  // failing case are not compared.
  struct Case { const char* value; bool ok; std::vector<int> numbers; } cases[] = {
      {"POINT(10, -20)", true, {10, -20}},
      {"point(10,-20)", true, {10, -20}},
      {"junk POINT ( 0x10 , 010 ) tail", true, {16, 8}},
      {"POINT(10)", false, {}},
      {"(10, 20)", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> n;
    // The tokens are matched in order; each "%d" appends one number to n, so a point yields two.
    const bool ok = CProfileSection::ParseTokens(c.value, {"POINT", "(", "%d", ",", "%d", ")"}, n);
    EXPECT_EQ(ok, c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(n, c.numbers) << c.value;
    }
  }
  GroupFixture f("[S]\np1=POINT(10, -20)\np2=point(10,-20)\np3=POINT(10)\n"
                 "r1=RECT(1, 2, 3, 4)\nr2=RECT(1, 2, 3)\n");
  CProfileSection s;
  s.SetFile(&f.ini);
  // The fourth and fifth fields, the prefix and suffix flags of section and key, are 0, so the
  // names are looked up just as written.
  const ProfileEntry p1{0, "S", "p1", 0, 0, kTypePoint, 0}, p2{0, "S", "p2", 0, 0, kTypePoint, 0},
      p3{0, "S", "p3", 0, 0, kTypePoint, 0}, r1{0, "S", "r1", 0, 0, kTypeRect, 0},
      r2{0, "S", "r2", 0, 0, kTypeRect, 0};
  ProfilePoint p;
  // The default {7, 7} differs from every point in the file, which tells a value that was read
  // from one that fell back.
  s.ReadPoint(p1, p, {7, 7});
  EXPECT_EQ(p, (ProfilePoint{10, -20}));
  s.ReadPoint(p2, p, {7, 7});
  EXPECT_EQ(p, (ProfilePoint{10, -20}));
  // p still holds {10, -20} here. POINT(10) lacks a number, and the whole default replaces the old
  // point, with no half-read mix such as {10, 7}.
  s.ReadPoint(p3, p, {7, 7});
  EXPECT_EQ(p, (ProfilePoint{7, 7}));
  ProfileRect r;
  s.ReadRect(r1, r, {9, 9, 9, 9});
  EXPECT_EQ(r, (ProfileRect{1, 2, 3, 4}));
  // Three numbers out of four are handled like the short point: none of them is used and the
  // default fills all four sides.
  s.ReadRect(r2, r, {9, 9, 9, 9});
  EXPECT_EQ(r, (ProfileRect{9, 9, 9, 9}));
}

TEST(ProfileValues, BoolsNumbersAndLists) {
  for (const char* t : {"1", "true", "YES", "True"}) EXPECT_TRUE(CProfileSection::ParseBool(t)) << t;
  // "2" is false, so the rule is not "any number but 0"; only the accepted words count and
  // everything else, even an empty text, is false.
  for (const char* f : {"0", "false", "no", "2", "", "on"}) {
    EXPECT_FALSE(CProfileSection::ParseBool(f)) << f;
  }
  // The prefix picks the base: 0X1f is 31 and 010 is 8. Text without digits gives 0 instead of an
  // error, and 0x80000000 must keep its bit pattern and come out negative, not be clamped to the
  // largest int.
  struct N { const char* text; int value; } numbers[] = {
      {"0x3", 3}, {"3", 3}, {"0X1f", 31}, {"010", 8}, {"-12", -12}, {"abc", 0}, {" 7", 7},
      {"0x80000000", static_cast<int>(0x80000000u)},
  };
  for (const N& n : numbers) EXPECT_EQ(CProfileSection::ParseNumber(n.text), n.value) << n.text;
  using L = std::vector<std::string>;
  // Every character of the second argument is a separator, yet the comma and blank together make
  // one break, with no empty item between them.
  EXPECT_EQ(CProfileSection::SplitList("KVQ, PH1", " ,"), (L{"KVQ", "PH1"}));
  EXPECT_EQ(CProfileSection::SplitList("KVQ,", " ,"), (L{"KVQ"}));
  // A leading separator does yield an empty first item, whereas the trailing one above adds
  // nothing.
  EXPECT_EQ(CProfileSection::SplitList(",KVQ", " ,"), (L{"", "KVQ"}));
  // Quotes shield the separators inside them and remain part of the item.
  EXPECT_EQ(CProfileSection::SplitList("'a, b' \"c d\",e", " ,"), (L{"'a, b'", "\"c d\"", "e"}));
  // With only the comma as separator the blank inside the name stays, while blanks at the ends of
  // an item are trimmed. FontSize values have this form.
  EXPECT_EQ(CProfileSection::SplitList("Courier New , 11", ","), (L{"Courier New", "11"}));
}

TEST(ProfileSection, NamesTakeSuffixesOnlyWhereFlagged) {
  CProfileSection s;
  // The flag stands in the section's field and the key's field is 0, so TabWidth stays bare even
  // after a key suffix is set.
  const ProfileEntry e{0, "Editor", "TabWidth", kUseSuffix, 0, kTypeInt, 0};
  // The suffix is asked for but not set yet, and then no trailing dot may appear.
  EXPECT_EQ(s.MakeSectionName(e), "Editor");
  s.SetSectionSuffix("KVQ");
  s.SetKeySuffix("1");
  s.SetSectionPrefix("Pre");
  // The prefix is set as well, but this entry has no kUsePrefix, so it is left out.
  EXPECT_EQ(s.MakeSectionName(e), "Editor.KVQ");
  EXPECT_EQ(s.MakeKeyName(e), "TabWidth");
  const ProfileEntry both{0, "S", "K", kUsePrefix | kUseSuffix, kUseSuffix, kTypeInt, 0};
  EXPECT_EQ(s.MakeSectionName(both), "Pre.S.KVQ");
  EXPECT_EQ(s.MakeKeyName(both), "K.1");
}

// Every key of every group with its default, and the file a save writes.
TEST(Settings, DefaultsOfAnEmptyFileAndTheFileTheyWrite) {
  TempFolder dir;
  CKVQSettings st;
  // No such file exists, so all the values checked below are defaults.
  st.Load(dir / "KVQWin.INI");
  EXPECT_TRUE(st.AppWin().GetOpenLastDoc());
  EXPECT_EQ(st.AppWin().GetLastActiveDoc(), "");
  EXPECT_FALSE(st.Application().GetOpenMultipleCmd());
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(st.Application().GetHideConsole(k));
  EXPECT_EQ(st.Placement().GetPlacement(), 2);
  EXPECT_EQ(st.Placement().GetChildPlacement(), 1);
  EXPECT_EQ(st.Placement().GetWindowPlacement(), WindowPlacement());
  EXPECT_EQ(st.Workspace().GetCharWS(), 500);
  EXPECT_EQ(st.Workspace().GetNumWS(), 2000);
  // "ph1" checks that case is ignored, and TXT has no record of its own but ends at the same
  // values.
  for (const char* type : {"KVQ", "ph1", "PH2", "PH3", "TXT"}) {
    const CEditorTypeSettings r = st.Editor().FindType(type);
    EXPECT_FALSE(r.autoSaveOnClose);
    EXPECT_FALSE(r.useTab);
    EXPECT_EQ(r.tabWidth, 4);
    EXPECT_EQ(r.fontFace, "Courier New");
    EXPECT_EQ(r.fontSize, 11);
  }
  std::vector<std::string> types;
  EXPECT_EQ(st.Editor().GetTypeList(types), 5);
  EXPECT_EQ(types, (std::vector<std::string>{"KVQ", "PH1", "PH2", "PH3", "*"}));
  // Loading alone must not create the file; only a save does.
  EXPECT_FALSE(std::filesystem::exists(dir / "KVQWin.INI"));

  ASSERT_TRUE(st.Save());
  // The whole text is compared, so the order of sections and keys, the blank lines and the hex
  // form of placement numbers are all fixed here. Of the five editor types only "*" is written. A
  // new key or a changed default has to be entered here too.
  EXPECT_EQ(ReadBytes(dir / "KVQWin.INI"),
            "[AppWin]\n"
            "OpenLastDoc=1\n"
            "LastActieDoc=\n"
            "Placement=0x2\n"
            "\n"
            "[Application]\n"
            "OpenMulitpleCmd=0\n"
            "HideConsole.1=0\n"
            "HideConsole.2=0\n"
            "HideConsole.3=0\n"
            "\n"
            "[Editor.*]\n"
            "AutoSaveOnClose=0\n"
            "UseTab=0\n"
            "TabWidth=4\n"
            "FontSize=Courier New, 11\n"
            "\n"
            "[AppWin.WP]\n"
            "Flags=0x0\n"
            "ShowCmd=0x1\n"
            "MinPos=POINT(0, 0)\n"
            "MaxPos=POINT(0, 0)\n"
            "NormalPos=RECT(0, 0, 0, 0)\n"
            "\n"
            "[ChildWin]\n"
            "Placement=0x1\n"
            "\n"
            "[Workspace]\n"
            "CharWS=500\n"
            "NumWS=2000\n");
}

TEST(Settings, ReadsHandWrittenValues) {
  TempFolder dir;
  // Mixes good and bad input: a section name in another case, a point with one number, a type
  // listed in Ext without a section, and a number that is no number.
  WriteBytes(dir / "KVQWin.INI",
             "[appwin]\nOpenLastDoc=no\nLastActieDoc=/data/a long folder name/job.KVQ\n"
             "Placement=3\n"
             "[AppWin.WP]\nShowCmd=0x3\nNormalPos=RECT(10, 20, 640, 480)\nMinPos=POINT(5)\n"
             "[Application]\nHideConsole.2=1\nOpenMulitpleCmd=yes\n"
             "[Editor]\nExt=KVQ, PH1\n"
             "[Editor.KVQ]\nTabWidth=8\nFontSize=Liberation Mono, 13\nAutoSaveOnClose=1\n"
             "[Editor.*]\nTabWidth=2\n"
             "[Workspace]\nCharWS=800\nNumWS=junk\n");
  CKVQSettings st;
  st.Load(dir / "KVQWin.INI");
  EXPECT_FALSE(st.AppWin().GetOpenLastDoc());
  EXPECT_EQ(st.AppWin().GetLastActiveDoc(), "/data/a long folder name/job.KVQ");
  EXPECT_EQ(st.Placement().GetPlacement(), 3);
  EXPECT_EQ(st.Placement().GetWindowPlacement().showCmd, 3);
  EXPECT_EQ(st.Placement().GetWindowPlacement().normalPosition, (ProfileRect{10, 20, 640, 480}));
  // MinPos=POINT(5) is one number short, so the default stays, while ShowCmd and NormalPos of the
  // same section are still taken.
  EXPECT_EQ(st.Placement().GetWindowPlacement().minPosition, (ProfilePoint{0, 0}));
  EXPECT_FALSE(st.Application().GetHideConsole(1));
  EXPECT_TRUE(st.Application().GetHideConsole(2));
  EXPECT_FALSE(st.Application().GetHideConsole(3));
  EXPECT_TRUE(st.Application().GetOpenMultipleCmd());
  EXPECT_EQ(st.Workspace().GetCharWS(), 800);
  EXPECT_EQ(st.Workspace().GetNumWS(), 0);  // a value that is no number reads as 0
  // Ext lists only KVQ and PH1; "*" is loaded behind them without being named.
  EXPECT_EQ(st.Editor().LoadedTypes(), (std::vector<std::string>{"KVQ", "PH1", "*"}));
  EXPECT_EQ(st.Editor().GetTabWidth("kvq"), 8);
  // Face and size share the key FontSize: "Liberation Mono, 13" is split at the comma.
  EXPECT_EQ(st.Editor().GetFontFace("KVQ"), "Liberation Mono");
  EXPECT_EQ(st.Editor().GetFontSize("KVQ"), 13);
  EXPECT_TRUE(st.Editor().GetAutoSaveOnClose("KVQ"));
  EXPECT_EQ(st.Editor().GetTabWidth("PH1"), 4);  // loaded from a section that is missing
  // PH2 is not loaded: its built-in record wins over the loaded "*".
  EXPECT_EQ(st.Editor().GetTabWidth("PH2"), 4);
  // A type with no record of its own takes the loaded "*".
  EXPECT_EQ(st.Editor().GetTabWidth("TXT"), 2);

  // The Ext key is never written; placement numbers are written in hex.
  ASSERT_TRUE(st.Save());
  // Reads the raw text from disk, not the parsed value: 3 has become 0x3, and Ext is still there
  // because a save leaves keys it does not write in place.
  IniFile back(dir / "KVQWin.INI");
  EXPECT_EQ(back.getString("Editor", "Ext"), "KVQ, PH1");
  EXPECT_EQ(back.getString("AppWin", "Placement"), "0x3");
  // Closes the circle: the hex form just written must read back as the same number.
  CKVQSettings again;
  again.Load(dir / "KVQWin.INI");
  EXPECT_EQ(again.Placement().GetPlacement(), 3);
  EXPECT_TRUE(again.Application().GetHideConsole(2));
}

TEST(Settings, PathsAreKeptWhole) {
  TempFolder dir;
  // 16 rounds of 26 characters bring the 5 of "/data" to 421, and the file name makes it 429, well
  // past a 256-character buffer, with blanks in it besides.
  std::string deep = "/data";
  while (deep.size() < 400) deep += "/a folder with a long name";
  deep += "/job.KVQ";
  {
    // The inner scope ends this object before the next one loads, so the path can come only from
    // the file.
    CKVQSettings st;
    st.Load(dir / "KVQWin.INI");
    st.AppWin().SetLastActiveDoc(deep);
    ASSERT_TRUE(st.AppWin().Save());
  }
  CKVQSettings st;
  st.Load(dir / "KVQWin.INI");
  EXPECT_EQ(st.AppWin().GetLastActiveDoc(), deep);
}

TEST(Settings, FindTypeLookupOrder) {
  CEditorSettings e;
  // Copies the fixed record and changes only type and tab width, so the width tells which record
  // answered a lookup.
  auto rec = [](const char* type, int tab) {
    CEditorTypeSettings r = CEditorSettings::kFixed;
    r.type = type;
    r.tabWidth = tab;
    return r;
  };
  // Nothing at all: the fixed record.
  EXPECT_EQ(e.FindType("KVQ").tabWidth, 4);
  // The record comes back with its own type "*", not with the name that was asked for.
  EXPECT_EQ(e.FindType("KVQ").type, "*");
  // The steps go from the lowest rank to the highest: fixed 4, built-in "*" 5, loaded "*" 6,
  // built-in type 7, loaded type 8. In another order a stronger record would hide the weaker one
  // before it was tested.
  e.SetType("*", rec("*", 5));
  EXPECT_EQ(e.FindType("KVQ").tabWidth, 5);         // built-in "*"
  e.SetLoaded(rec("*", 6));
  EXPECT_EQ(e.FindType("KVQ").tabWidth, 6);         // loaded "*" before built-in "*"
  e.SetType("kvq", rec("KVQ", 7));
  EXPECT_EQ(e.FindType("KVQ").tabWidth, 7);         // built-in of the type before any "*"
  e.SetLoaded(rec("Kvq", 8));
  EXPECT_EQ(e.FindType("kVq").tabWidth, 8);         // loaded of the type first
  std::vector<std::string> types;
  e.GetTypeList(types);
  // The list holds the names passed to SetType, in that order and spelling; records given to
  // SetLoaded do not add to it.
  EXPECT_EQ(types, (std::vector<std::string>{"*", "kvq"}));
}

TEST(Settings, HideConsoleSurvivesAStartAndCloseWithoutDocuments) {
  TempFolder dir;
  WriteBytes(dir / "KVQWin.INI", "[Application]\nHideConsole.2=1\n");
  {
    CKVQSettings st;
    st.Load(dir / "KVQWin.INI");
    // Nothing is changed between load and save, so the save must write the flag as it was read and
    // not reset it to the default.
    ASSERT_TRUE(st.Save());
  }
  CKVQSettings st;
  st.Load(dir / "KVQWin.INI");
  EXPECT_TRUE(st.Application().GetHideConsole(2));
  EXPECT_FALSE(st.Application().GetHideConsole(1));
}

TEST(Settings, UnwritableFileIsReportedOnceAndValuesStay) {
  TempFolder dir;
  // "blocked" is a plain file, so no folder can be made under that name. Unlike permission bits,
  // this also stops a run as root.
  WriteBytes(dir / "blocked", "");
  ScriptedPrompts script;
  CKVQSettings st;
  st.Load(dir / "blocked" / "KVQWin.INI");
  st.Workspace().SetCharWS(900);
  EXPECT_FALSE(st.Save());
  // The second save goes through one group only. It must fail again but stay silent, so the record
  // of having warned outlives a single call and is shared by the groups.
  EXPECT_FALSE(st.Workspace().Save());
  const auto boxes = script.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Settings Not Saved");
  EXPECT_TRUE(boxes[0].text.contains("KVQWin.INI"));
  EXPECT_EQ(boxes[0].icon, Icon::Warning);
  // Re-reading keeps what is in memory.
  st.Refresh();
  EXPECT_EQ(st.Workspace().GetCharWS(), 900);
}

TEST(WindowPlacement, FitToWorkArea) {
  const ProfileRect work{0, 0, 1000, 800};
  // The rectangle keeps its size where it fits: 800..1200 reaches 200 past the right edge and
  // moves to 600..1000, and -50..300 moves to 0..350. A width of 1200 exceeds the area and is cut
  // to 0..1000, while its top and bottom stay.
  struct Case {
    const char* what;
    // A current 3 is kept and a saved 6 turns into 9; the other cases give 1.
    int savedShow, currentShow;
    ProfileRect saved;
    bool usesSaved;
    ProfileRect expected;
    int expectedShow;
  } cases[] = {
      {"inside", 1, 1, {100, 100, 500, 400}, true, {100, 100, 500, 400}, 1},
      {"corners swapped", 1, 1, {500, 400, 100, 100}, true, {100, 100, 500, 400}, 1},
      {"off the desktop", 1, 1, {2000, 2000, 2400, 2300}, false, {}, 1},
      {"hangs off the right", 1, 1, {800, 100, 1200, 300}, true, {600, 100, 1000, 300}, 1},
      {"hangs off the top left", 1, 1, {-50, -20, 300, 200}, true, {0, 0, 350, 220}, 1},
      {"wider than the area", 1, 1, {-100, 10, 1100, 200}, true, {0, 10, 1000, 200}, 1},
      {"saved minimized", 6, 1, {100, 100, 500, 400}, true, {100, 100, 500, 400}, 9},
      {"current maximized", 1, 3, {100, 100, 500, 400}, true, {100, 100, 500, 400}, 3},
  };
  for (const Case& c : cases) {
    CWindowPlacementSettings s;
    WindowPlacement saved;
    saved.showCmd = c.savedShow;
    saved.normalPosition = c.saved;
    s.SetWindowPlacement(saved);
    WindowPlacement current;
    current.showCmd = c.currentShow;
    // Matches no expected rectangle, so a result that equals current can only be the fallback.
    current.normalPosition = {1, 2, 3, 4};
    const WindowPlacement got = s.FitToWorkArea(current, work);
    if (c.usesSaved) {
      EXPECT_EQ(got.normalPosition, c.expected) << c.what;
      EXPECT_EQ(got.showCmd, c.expectedShow) << c.what;
    } else {
      // The whole placement is compared: when the saved one is off the area, the show state must
      // be the current one too.
      EXPECT_EQ(got, current) << c.what;
    }
  }
}

TEST(Settings, FileLocation) {
  TempFolder dir;
  // An existing folder gets the file directly, with the extension INI. For a missing one, below,
  // the path moves to the configuration folder, with a subfolder and the extension in small
  // letters.
  EXPECT_EQ(SettingsFilePath(dir.path(), "KVQWin"), dir / "KVQWin.INI");
  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  EXPECT_EQ(SettingsFilePath(dir / "missing", "KVQWin"), dir / "cfg" / "KVQWin" / "KVQWin.ini");
  unsetenv("XDG_CONFIG_HOME");
}

// The settings kept in the user's configuration folder lie where the
// standard configuration folder is for a home folder named in UTF-8, and a
// home folder whose name is not UTF-8 is the very folder its bytes name (not
// one named with a replacement mark); the files the desktop programs note
// their saves in go there too.
TEST(Settings, TheConfigurationFolderIsNamedByTheBytesOfHome) {
  TempFolder dir;
  // Copied into strings because a later setenv or unsetenv may invalidate the pointer getenv
  // returned. An unset variable becomes an empty string.
  const std::string xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // XDG_CONFIG_HOME wins over HOME, so it has to go before HOME can decide anything.
  unsetenv("XDG_CONFIG_HOME");
  // The last two names are the same word in UTF-8 and with the single byte E9, which is not valid
  // UTF-8. A hex escape runs on as long as hex digits follow; here the letter m ends it.
  for (const char* name : {"home", "h\xc3\xa9me", "h\xe9me"}) {
    const std::filesystem::path at = dir / name;
    std::filesystem::create_directories(at);
    setenv("HOME", at.c_str(), 1);
    EXPECT_EQ(ConfigFolderPath(), at / ".config") << name;
    EXPECT_EQ(UserSettingsFilePath("QTMEdtHost"), at / ".config" / "QTMEdtHost" / "QTMEdtHost.ini")
        << name;
    EXPECT_EQ(SaveNotesFolderPath(), at / ".config" / "KVQWin" / "saves") << name;
    EXPECT_EQ(SettingsFilePath(dir / "missing", "KVQWin"),
              at / ".config" / "KVQWin" / "KVQWin.ini") << name;
  }
  // Where the name is UTF-8 it is the standard folder of the programs' settings.
  setenv("HOME", (dir / "home").c_str(), 1);
  // Compared with Qt for this name only, since a QString cannot carry the bytes of a name that is
  // not UTF-8.
  EXPECT_EQ(UserSettingsFilePath("QTMEdtHost").parent_path(),
            std::filesystem::path(PathString(
                QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
                QStringLiteral("/QTMEdtHost"))));
  // HOME is still set here; the configured folder must win and is used without ".config" in
  // between.
  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  EXPECT_EQ(UserSettingsFilePath("QTMEdtHost"), dir / "cfg" / "QTMEdtHost" / "QTMEdtHost.ini");
  // An empty copy means there was nothing to restore, so the variable is removed and not set to an
  // empty text.
  if (xdg.empty()) unsetenv("XDG_CONFIG_HOME");
  else setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
}

// At a first start the configuration folder may not exist yet: the first
// write makes it, and the next start reads what was saved.
TEST(Settings, FileInAFolderNotMadeYetIsWritten) {
  TempFolder dir;
  // Two levels, cfg and KVQWin, are missing, so making just the last folder would not do.
  const std::filesystem::path file = dir / "cfg" / "KVQWin" / "KVQWin.ini";
  ScriptedPrompts script;
  {
    CKVQSettings st;
    st.Load(file);
    st.Workspace().SetNumWS(3000);
    EXPECT_TRUE(st.Save());
  }
  EXPECT_TRUE(script.messages().empty());
  CKVQSettings st;
  st.Load(file);
  EXPECT_EQ(st.Workspace().GetNumWS(), 3000);
}

}  // namespace
