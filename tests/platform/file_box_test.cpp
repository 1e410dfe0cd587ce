// The desktop's file box lists a folder by the bytes of its names: a name
// that is not UTF-8 is listed, shown apart from the UTF-8 name it resembles,
// and picked or typed back to its very bytes.
#include "platform/file_box.h"

#include "modal_driver.h"
#include "platform/path_text.h"
#include "platform/prompts.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeView>

using namespace kvq::platform;
using kvq::test::ModalDriver;

namespace {

const std::string kLatin1 = "r\xe9sultats.KVQ";       // made under a Latin-1 locale
const std::string kUtf8 = "r\xc3\xa9sultats.KVQ";     // the same name in UTF-8
const QString kLatin1Shown = QStringLiteral("r\\xE9sultats.KVQ");
const QString kUtf8Shown = QString::fromUtf8("r\xc3\xa9sultats.KVQ");

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Each name is shown so that it reads back to its bytes, and two names never
// look alike: the Latin-1 and UTF-8 forms of one word, a backslash of the
// name itself before what reads as an escape, a cut UTF-8 sequence.
TEST(BoxText, ShowsEveryNameApartAndReadsItBack) {
  const struct {
    std::string name;
    QString shown;
  } cases[] = {
      {"job.KVQ", QStringLiteral("job.KVQ")},
      {kUtf8, kUtf8Shown},
      {kLatin1, kLatin1Shown},
      {"a\\xE9", QStringLiteral("a\\x5CxE9")},
      {"a\\b\\x", QStringLiteral("a\\b\\x")},
      {"\\\xe9", QStringLiteral("\\\\xE9")},
      {"cut\xe2\x82", QStringLiteral("cut\\xE2\\x82")},
      {"\xce\xa9 \xe2\x82\xac", QString::fromUtf8("\xce\xa9 \xe2\x82\xac")},
  };
  QStringList shown;
  for (const auto& c : cases) {
    EXPECT_EQ(BoxText(Bytes(c.name)), c.shown) << c.name;
    EXPECT_EQ(BoxBytes(c.shown), Bytes(c.name)) << c.name;
    shown << c.shown;
  }
  shown.removeDuplicates();
  EXPECT_EQ(shown.size(), static_cast<qsizetype>(std::size(cases)));
  // Every byte value, and a name typed in the escaped form.
  QByteArray all;
  for (int b = 1; b < 256; ++b) all.append(static_cast<char>(b));
  EXPECT_EQ(BoxBytes(BoxText(all)), all);
  EXPECT_EQ(BoxBytes(QStringLiteral("donn\\xe9es.dat")), QByteArray("donn\xe9" "es.dat"));
}

TEST(FilterTakes, MatchesTheNameAsShownIgnoringCase) {
  EXPECT_TRUE(FilterTakes("Command Files (*.KVQ)", Bytes(kLatin1)));
  EXPECT_TRUE(FilterTakes("Command Files (*.KVQ)", "job.kvq"));
  EXPECT_TRUE(FilterTakes("Output Files (*.PH? *.SCO)", "job.PH2"));
  EXPECT_TRUE(FilterTakes("All Files (*)", "README"));
  EXPECT_FALSE(FilterTakes("Command Files (*.KVQ)", "job.PH1"));
  EXPECT_TRUE(FilterTakes("r*.KVQ", Bytes(kLatin1)));
}

// A folder holds a folder and two files whose names differ only in their
// encoding: all are listed, folders first, each under its own bytes.
TEST(ListFolder, ListsEveryNameByItsBytes) {
  TempFolder folder;
  WriteBytes(folder / kLatin1, "latin-1\n");
  WriteBytes(folder / kUtf8, "utf-8\n");
  WriteBytes(folder / ".hidden", "x");
  std::filesystem::create_directory(folder / "donn\xe9" "es");
  const std::vector<FolderEntry> entries = ListFolder(Bytes(folder.path().string()));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[0].name, QByteArray("donn\xe9" "es"));
  QList<QByteArray> files{entries[1].name, entries[2].name};
  EXPECT_TRUE(files.contains(Bytes(kLatin1)));
  EXPECT_TRUE(files.contains(Bytes(kUtf8)));
  EXPECT_EQ(entries[1].size + entries[2].size, 8 + 6);
}

class FileBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(folder / kLatin1, "latin-1\n");
    WriteBytes(folder / kUtf8, "utf-8\n");
    WriteBytes(folder / "job.PH1", "listing\n");
    dir = PathText(folder.path().string());
  }
  FileRequest request() const {
    FileRequest r;
    r.directory = dir;
    r.filters = {"Kavro-QX Command Files (*.KVQ)", "All Files (*.*)"};
    return r;
  }
  static std::string unexpected(const ModalDriver& driver) {
    return driver.Unexpected().join("\n").toStdString();
  }

  TempFolder folder;
  QString dir;
  RealPrompts real;
};

// The box lists both names, each as its own entry; picking either returns
// that file's bytes.
TEST_F(FileBoxTest, ListsBothNamesAndPickingEachReturnsItsBytes) {
  for (const auto& [name, shown] : {std::pair{kLatin1, kLatin1Shown}, std::pair{kUtf8, kUtf8Shown}}) {
    QStringList listed;
    ModalDriver driver({[&listed](QWidget* w) {
                          auto* box = qobject_cast<FileBox*>(w);
                          if (box) listed = box->listedNames();
                          return box != nullptr;
                        },
                        ModalDriver::PickListed(shown)});
    const auto choice = real.openFile(request());
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
    EXPECT_EQ(listed, QStringList({kLatin1Shown, kUtf8Shown}));  // the filter leaves job.PH1 out
    ASSERT_TRUE(choice);
    EXPECT_EQ(PathString(choice->path()), (folder / name).string());
  }
}

// A name typed as the box shows it opens that file; a name typed in UTF-8
// opens the UTF-8 one; a name that is not there is refused and said.
TEST_F(FileBoxTest, ATypedNameReturnsTheBytesItShows) {
  for (const auto& [typed, name] : {std::pair{kLatin1Shown, kLatin1}, std::pair{kUtf8Shown, kUtf8}}) {
    ModalDriver driver({ModalDriver::TypeFileName(typed)});
    const auto choice = real.openFile(request());
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
    ASSERT_TRUE(choice);
    EXPECT_EQ(PathString(choice->path()), (folder / name).string());
  }
  QString refusal;
  ModalDriver driver({ModalDriver::TypeFileName(QStringLiteral("r\\xE8sultats.KVQ")),
                      ModalDriver::PressButton(QMessageBox::Ok, &refusal), [](QWidget* w) {
                        auto* box = qobject_cast<FileBox*>(w);
                        if (box) box->reject();
                        return box != nullptr;
                      }});
  EXPECT_FALSE(real.openFile(request()));
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  EXPECT_EQ(refusal, dir + QStringLiteral("/r\\xE8sultats.KVQ\nThe file does not exist.\n"
                                          "Check the name and try again."));
}

// Save As proposes the window's file under its bytes; taking it asks before
// replacing that file, and only that one.
TEST_F(FileBoxTest, SaveAsProposesAndReplacesTheFileUnderItsBytes) {
  FileRequest r = request();
  r.fileName = PathText((folder / kLatin1).string());
  QString proposed, question;
  ModalDriver driver({[&proposed](QWidget* w) {
                        auto* box = qobject_cast<FileBox*>(w);
                        if (!box) return false;
                        proposed = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                        ModalDriver::Press(ModalDriver::AcceptButton(box));
                        return true;
                      },
                      ModalDriver::PressButton(QMessageBox::Yes, &question)});
  const auto choice = real.saveFile(r);
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  EXPECT_EQ(proposed, kLatin1Shown);
  EXPECT_EQ(question, dir + "/" + kLatin1Shown + " already exists.\nDo you want to replace it?");
  ASSERT_TRUE(choice);
  EXPECT_EQ(PathString(choice->path()), (folder / kLatin1).string());
}

// A folder whose name is not UTF-8 opens from the list, and a file in it
// comes back under the bytes of both names.
TEST_F(FileBoxTest, AFolderThatIsNotUtf8OpensAndKeepsItsBytes) {
  const std::string sub = "donn\xe9" "es";
  std::filesystem::create_directory(folder / sub);
  WriteBytes(folder / sub / kLatin1, "inner\n");
  ModalDriver driver({[](QWidget* w) {
                        auto* box = qobject_cast<FileBox*>(w);
                        if (!box) return false;
                        auto* view = box->findChild<QTreeView*>(QStringLiteral("treeView"));
                        view->setCurrentIndex(view->model()->index(0, 0));
                        QTest::keyClick(view, Qt::Key_Return);
                        return true;
                      },
                      ModalDriver::PickListed(kLatin1Shown)});
  const auto choice = real.openFile(request());
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  ASSERT_TRUE(choice);
  EXPECT_EQ(PathString(choice->path()), (folder / sub / kLatin1).string());
}

}  // namespace
