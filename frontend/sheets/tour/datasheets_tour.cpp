// The data sheets' part of the picture tour: the Examinee Data sheet on its
// General, Data File (with the field grid) and Enter Data pages, the
// group-level Data File page, and the Answer Key page, for the example job
// lsat7.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "platform/screenshot.h"
#include "sheets/data_sheets.h"
#include "sheets/doc_commands.h"
#include "sheets/modal.h"

using kvq::platform::SaveScreenshot;
using namespace kvq::sheets;

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("KVQWin");
  QApplication::setApplicationDisplayName("Kavro-QX");
  int failures = 0;

  // The job is opened from copies in a temporary directory, which goes away with dir, so the paths
  // handed to the sheets never point into the examples.
  QTemporaryDir dir;
  const QString examples = QStringLiteral(KVQ_SOURCE_DIR "/examples/lsat7/");
  for (const char* name : {"lsat7.KVQ", "lsat7.dat", "lsat7.key"})
    QFile::copy(examples + name, dir.filePath(name));
  QFile command(dir.filePath("lsat7.KVQ"));
  if (!command.open(QIODevice::ReadOnly)) return 1;
  kvq::model::CKVQDef def;
  def.Parse(command.readAll().toStdString());
  // CommandFile holds a pointer to def, so def must outlive the three sheets, which all work on
  // this one model.
  const CommandFile file{&def, dir.filePath("lsat7.KVQ")};

  {
    CpsDataED sheet;
    sheet.HeaderFlags() |= CPropertySheet::PSH_NOAPPLYNOW;
    sheet.SetCommandFile(file);
    // The handler has to be in place before DoModal, since it plays the user's part: it turns the
    // pages, takes the pictures and gives the dialog's result. A picture that can't be saved adds
    // one to failures and the tour goes on.
    SetModalHandler([&](QDialog&) {
      failures += !SaveScreenshot(&sheet, "datasheets-general");
      sheet.SetActivePage(1);
      // Inside the handler this name hides the CommandFile of the same name.
      CppEDDataFile& file = sheet.DataFile();
      file.OnShowData();
      CDataPage::MakeCurrent(file.Grid(), 3, CppEDDataFile::kRightLast);
      failures += !SaveScreenshot(&sheet, "datasheets-data-file");
      sheet.SetActivePage(2);
      CppEDEnterData& data = sheet.EnterData();
      data.OnOpen();
      CDataPage::MakeCurrent(data.Grid(), 2, data.ResponseColumn());
      failures += !SaveScreenshot(&sheet, "datasheets-enter-data");
      return int(QDialog::Rejected);
    });
    sheet.DoModal();
  }
  {
    CpsDataGD sheet;
    sheet.HeaderFlags() |= CPropertySheet::PSH_NOAPPLYNOW;
    sheet.SetCommandFile(file);
    SetModalHandler([&](QDialog&) {
      sheet.SetActivePage(1);
      sheet.DataFile().OnShowData();
      failures += !SaveScreenshot(&sheet, "datasheets-group-data-file");
      return int(QDialog::Rejected);
    });
    sheet.DoModal();
  }
  {
    CpsDataIK sheet;
    sheet.HeaderFlags() |= CPropertySheet::PSH_NOAPPLYNOW;
    sheet.SetCommandFile(file);
    SetModalHandler([&](QDialog&) {
      CDataPage::MakeCurrent(sheet.Page(0).Grid(), 0, 1);
      failures += !SaveScreenshot(&sheet, "datasheets-item-keys");
      return int(QDialog::Rejected);
    });
    sheet.DoModal();
  }
  // The last handler still holds a reference to a sheet destroyed at the end of its block, so it
  // is dropped here.
  SetModalHandler({});
  return failures == 0 ? 0 : 1;
}
