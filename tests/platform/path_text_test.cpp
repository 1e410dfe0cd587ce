// Names are bytes: the text a window holds of a name gives back the very
// bytes, also for a name that is not UTF-8; a run, a drop, a write and its
// failure keep to them.
#include "platform/path_text.h"

#include "common/files/lock_file.h"
#include "common/files/user_file.h"
#include "platform/file_claims.h"
#include "platform/file_services.h"
#include "platform/process.h"
#include "platform/prompts.h"
#include "temp_folder.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace kvq::platform;
namespace fs = std::filesystem;

namespace {

// Every byte value, and names of each kind: ASCII, UTF-8, Latin-1 bytes
// that are no UTF-8, a UTF-8 sequence cut short, an overlong form.
TEST(PathText, EveryNameGivesBackItsBytes) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const std::string& name :
       {std::string("job.KVQ"), std::string("r\xc3\xa9sultats.KVQ"), std::string("r\xe9sultats.KVQ"),
        std::string("\xce\xa9mega \xe2\x82\xac.dat"), std::string("cut\xe2\x82"),
        std::string("over\xc0\xaf"), std::string("\xed\xa0\x80surrogate"), all}) {
    EXPECT_EQ(PathString(PathText(name)), name);
  }
  // Valid UTF-8 reads as its characters; a byte that is no UTF-8 is shown
  // as Latin-1 in titles and messages.
  EXPECT_EQ(PathText(std::string("r\xc3\xa9sultats")), QString::fromUtf8("r\xc3\xa9sultats"));
  EXPECT_EQ(ShownPath(PathText(std::string("r\xe9sultats"))), QString::fromUtf8("r\xc3\xa9sultats"));
  // Qt's own conversion loses the byte: the name would be another file.
  EXPECT_NE(QFile::encodeName(QFile::decodeName("r\xe9sultats")), QByteArray("r\xe9sultats"));
  // A field's text of a name in the command text: a character a byte; a
  // character above U+00FF typed into it is written as its UTF-8.
  EXPECT_EQ(NameBytes(NameText("donn\xe9" "es.dat")), "donn\xe9" "es.dat");
  EXPECT_EQ(NameBytes(QString::fromUtf8("\xce\xa9.dat")), "\xce\xa9.dat");
  EXPECT_EQ(PathString(PathOfNameText(NameText("donn\xe9" "es.dat"))), "donn\xe9" "es.dat");
}

TEST(PathText, FileTestsAndDropsUseTheBytes) {
  TempFolder dir;
  const fs::path file = dir / "donn\xe9" "es.dat";
  WriteBytes(file, "AB 01\n");
  const QString path = PathText(file.string());
  EXPECT_TRUE(PathIsFile(path));
  EXPECT_TRUE(PathExists(path));
  EXPECT_EQ(PathSize(path), 6);
  EXPECT_FALSE(PathIsFile(QFile::decodeName(file.c_str())));
  // A file manager's drop: the URL's percent-encoded bytes are the name.
  QMimeData drop;
  drop.setUrls({QUrl(QStringLiteral("file://") +
                     QString::fromLatin1(QByteArray(file.c_str()).toPercentEncoding("/")))});
  ASSERT_EQ(DroppedFiles(&drop).size(), 1);
  EXPECT_EQ(PathString(DroppedFiles(&drop).front()), file.string());
  // A URL that is no local file is no file dropped.
  drop.setUrls({QUrl(QStringLiteral("https://example.invalid/a.KVQ"))});
  EXPECT_TRUE(DroppedFiles(&drop).isEmpty());
}

// A program started in a folder whose name is not UTF-8, with such an
// argument, gets both as their bytes.
TEST(PathText, AProgramGetsItsFolderAndArgumentsAsTheirBytes) {
  TempFolder dir;
  const fs::path folder = dir / "r\xe9sultats";
  fs::create_directories(folder);
  const fs::path program = dir / "prog";
  WriteBytes(program, "#!/bin/sh\npwd > where\nprintf '%s\\n' \"$@\" > args\n");
  fs::permissions(program, fs::perms::owner_all);
  CProcess process;
  ASSERT_TRUE(process.RunCaptured(program, {PathText(std::string("r\xe9sultats")),
                                            QStringLiteral("CHAR=5")},
                                  folder, {}));
  EXPECT_TRUE(process.ExitedNormally());
  std::ifstream where(folder / "where"), args(folder / "args");
  const std::string w((std::istreambuf_iterator<char>(where)), {});
  const std::string a((std::istreambuf_iterator<char>(args)), {});
  EXPECT_EQ(w, folder.string() + "\n");
  EXPECT_EQ(a, "r\xe9sultats\nCHAR=5\n");
}

// The running program's folder, a name relative to the current folder and
// the home folder are read by their bytes when a name is not UTF-8: a
// program installed there finds the programs beside it (ProgramDir), a
// relative name opens the file of the folder it stands in. The test program
// copied into such a folder writes what it finds (the case below).
TEST(PathText, TheProgramsCurrentAndHomeFoldersKeepTheirBytes) {
  if (const char* out = std::getenv("KVQ_PROGRAM_FOLDER_OUT")) {
    std::ofstream(out, std::ios::binary) << ProgramDir().string() << '\n'
                                         << PathString(ProgramFolder());
    return;
  }
  TempFolder dir;
  const fs::path bin = dir / "b\xe9n";
  fs::create_directories(bin);
  fs::copy_file("/proc/self/exe", bin / "copy");
  fs::permissions(bin / "copy", fs::perms::owner_all);
  ::setenv("KVQ_PROGRAM_FOLDER_OUT", (dir / "found").c_str(), 1);
  CProcess process;
  const bool ran = process.RunCaptured(
      bin / "copy",
      {QStringLiteral("--gtest_filter=PathText.TheProgramsCurrentAndHomeFoldersKeepTheirBytes")},
      dir.path());
  ::unsetenv("KVQ_PROGRAM_FOLDER_OUT");
  ASSERT_TRUE(ran);
  EXPECT_TRUE(process.ExitedNormally());
  std::ifstream found(dir / "found", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(found)), {});
  EXPECT_EQ(text, bin.string() + "\n" + bin.string());

  const fs::path cwd = fs::current_path();
  fs::current_path(bin);
  const QString absolute = AbsolutePath(PathText(std::string("sub/../job.KVQ")));
  fs::current_path(cwd);
  EXPECT_EQ(PathString(absolute), (bin / "job.KVQ").string());
  EXPECT_EQ(PathString(AbsolutePath(PathText((bin / "." / "x").string()))), (bin / "x").string());
  EXPECT_TRUE(AbsolutePath(QString()).isEmpty());

  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", bin.c_str(), 1);
  EXPECT_EQ(PathString(HomeFolder()), bin.string());
  ::setenv("HOME", home.c_str(), 1);
}

// Every failed write names its cause as the system gives it.
TEST(PathText, AFailedWriteNamesTheSystemsReason) {
  TempFolder dir;
  ScriptedPrompts prompts;
  EXPECT_FALSE(WriteWholeFile(nullptr, dir / "missing" / "job.dat", "AB 01\n"));
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_TRUE(prompts.messages()[0].text.endsWith(
      QStringLiteral("The system's reason: %1.").arg(QString::fromLocal8Bit(std::strerror(ENOENT)))))
      << prompts.messages()[0].text.toStdString();
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A file that a run holds (the folder's lock names its job) is written only
// after a question that names the run; No writes nothing.
TEST(PathText, ASaveOfAFileARunHoldsAsksFirstNamingTheRun) {
  TempFolder dir;
  ScriptedPrompts prompts;
  WriteBytes(dir / "job.KVQ", "JOB\n");
  WriteBytes(dir / "other.txt", "mine\n");
  const auto previous = SetJobClaimsReader([](const std::string& command) {
    return std::vector<kvq::common::FileClaim>{
        {(fs::path(command).parent_path() / "job.PH3").string(), "the listing", "x|listing"}};
  });
  {
    JobRunLock lock(dir / "job.KVQ");
    ASSERT_EQ(lock.Why(), JobRunLock::Busy::None);
    for (const char* name : {"job.KVQ", "job.PH3"}) {
      prompts.clear();
      prompts.answer(Answer::No);
      EXPECT_FALSE(WriteWholeFile(nullptr, dir / name, "new\n")) << name;
      ASSERT_EQ(prompts.messages().size(), 1u) << name;
      EXPECT_EQ(prompts.messages()[0].title, "Job Running");
      EXPECT_TRUE(prompts.messages()[0].text.contains(
          QString::fromStdString((dir / "job.KVQ").string())))
          << prompts.messages()[0].text.toStdString();
    }
    std::ifstream in(dir / "job.KVQ");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "JOB\n");
    // A file of the folder that the run does not hold asks nothing.
    prompts.clear();
    EXPECT_TRUE(WriteWholeFile(nullptr, dir / "other.txt", "new\n"));
    EXPECT_TRUE(prompts.messages().empty());
  }
  // The run has ended: nothing is asked.
  prompts.clear();
  EXPECT_TRUE(WriteWholeFile(nullptr, dir / "job.KVQ", "new\n"));
  EXPECT_TRUE(prompts.messages().empty());
  SetJobClaimsReader(previous);
}

// A run reads a file of another folder (a data file kept apart from its
// jobs): the folder of its command file, open in a window, is looked at too,
// and the save asks, naming the run.
TEST(PathText, ASaveOfAFileARunOfAnotherFolderReadsAsksFirst) {
  TempFolder dir;
  ScriptedPrompts prompts;
  fs::create_directories(dir / "jobs");
  fs::create_directories(dir / "data");
  WriteBytes(dir / "jobs" / "job.KVQ", "JOB\n");
  WriteBytes(dir / "data" / "shared.dat", "AB 01\n");
  const std::string data = (dir / "data" / "shared.dat").string();
  const auto previous = SetJobClaimsReader([&](const std::string&) {
    return std::vector<kvq::common::FileClaim>{{data, "the raw data file", "x|data"}};
  });
  const std::string command = (dir / "jobs" / "job.KVQ").string();
  const auto provider = SetFileClaimsProvider([&] {
    return std::vector<kvq::common::FileClaim>{
        {command, "open in a window", kvq::common::ClaimOwner(command, "text"), true}};
  });
  {
    JobRunLock lock(dir / "jobs" / "job.KVQ");
    ASSERT_EQ(lock.Why(), JobRunLock::Busy::None);
    EXPECT_EQ(RunHoldingFile(data), command);
    EXPECT_FALSE(WriteWholeFile(nullptr, dir / "data" / "shared.dat", "CD 10\n"));
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, "Job Running");
    EXPECT_TRUE(prompts.messages()[0].text.contains(QString::fromStdString(command)))
        << prompts.messages()[0].text.toStdString();
    std::ifstream in(dir / "data" / "shared.dat");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "AB 01\n");
  }
  EXPECT_TRUE(RunHoldingFile(data).empty());
  SetFileClaimsProvider(provider);
  SetJobClaimsReader(previous);
}

// On a folder that ignores case and numbers a file apart under each
// spelling (a FAT disk through FUSE), "LSAT7.DAT" is the file lsat7.dat that
// a run holds, and the command file "LSAT7.KVQ" open in a window is the
// job's lsat7.KVQ, whose claims are its own.  The checks run in a child of
// this test program started under a model of such a folder.
TEST(PathText, AFileARunHoldsIsFoundUnderAnotherSpellingWhereCaseIsIgnored) {
#ifdef KVQ_SANITIZED
  GTEST_SKIP() << "a library loaded before the sanitizers' runtime";
#endif
#ifdef KVQ_CASE_BLIND_LIBRARY
  if (const char* folder = std::getenv("KVQ_CASE_BLIND_FOLDER")) {  // the child
    const fs::path dir(folder);
    const std::string command = (dir / "lsat7.KVQ").string();
    const auto previous = SetJobClaimsReader([&](const std::string& job) {
      return std::vector<kvq::common::FileClaim>{
          {(fs::path(job).parent_path() / "lsat7.dat").string(), "the raw data file", "x|data"}};
    });
    {
      JobRunLock lock(command);
      ASSERT_EQ(lock.Why(), JobRunLock::Busy::None);
      EXPECT_EQ(RunHoldingFile((dir / "LSAT7.DAT").string()), command);
    }
    EXPECT_TRUE(FolderJobClaims(folder, {(dir / "LSAT7.KVQ").string()}).empty());
    EXPECT_EQ(FolderJobClaims(folder, {}).size(), 1u);
    SetJobClaimsReader(previous);
    return;
  }
  TempFolder dir;
  WriteBytes(dir / "lsat7.KVQ", "JOB\n");
  WriteBytes(dir / "lsat7.dat", "AB 01\n");
  const std::string folder = fs::canonical(dir.path()).string();
  const std::string out = (dir / "child.out").string();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string line = "KVQ_CASE_BLIND_FOLDER='" + folder + "' LD_PRELOAD='" +
                           KVQ_CASE_BLIND_LIBRARY + "' '" + self +
                           "' --gtest_filter='PathText.AFileARunHoldsIsFound*' > '" + out + "' 2>&1";
  const int status = std::system(line.c_str());
  std::ifstream in(out);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << said;
#else
  GTEST_SKIP() << "no model of such a folder in this build";
#endif
}

}  // namespace
