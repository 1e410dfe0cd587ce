// The command-file writer: the model back as command text, in the order in
// which the phase programs read the commands.
#include <cerrno>
#include <filesystem>

#include "model/keyword_syntax.h"
#include "model/kvq_def.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {


bool CKVQDef::BuildSyntax(const std::string& name) {
  // A file name that no command record can hold leaves the text as it was
  // (the box has said which name).
  const std::string before = strSyntax;
  auto refuse = [&] {
    strSyntax = before;
    return false;
  };
  strSyntax.clear();
  BuildTitles();
  BuildComment();
  auto& parm = cmdSave.arrName[CCmdSave::PARM];
  if (parm.empty()) parm = name + ".PAR";
  cmdGlobal.bSave = cmdSave.HasFiles();
  if (!cmdGlobal.Build(strSyntax, bShowDefaults, folder_) || !cmdSave.Build(strSyntax, folder_))
    return refuse();
  cmdLength.Build(strSyntax, bShowDefaults);
  WarnLengthsNotAddingUp();

  // A statement wrapped by an earlier write is joined before it is wrapped
  // again.
  std::string joined;
  for (char c : strVarFormat)
    if (c != '\r' && c != '\n') joined += c;
  strVarFormat = joined;
  WarnFormatNotFollowingItems();
  cmdInput.iNFmt = WrapStatementLine(strVarFormat, 0, "");

  // COD goes back as it was read unless the codes were changed since.
  const std::string codes = BuildCodeText();
  if (codes != strCodesRead) cmdInput.strCODText = "'" + codes + "'";
  if (!cmdInput.Build(strSyntax, cmdGlobal.iNParm, bShowDefaults, folder_)) return refuse();
  cmdItems.Build(strSyntax, bShowDefaults);
  BuildTests();
  if (cmdInput.iNForm > 1) BuildForms();
  if (cmdInput.iNGroup > 1) BuildGroups();
  if (cmdInput.bDrift) cmdDrift.Build(strSyntax);
  StrTrim(strVarFormat);
  if (!strVarFormat.empty()) strSyntax += strVarFormat + "\r\n";
  for (const auto& line : listKeyLines) strSyntax += line + "\r\n";
  // Raw data kept in the command file go into the text here; raw data that
  // go to a data file are written last, once every check that can refuse
  // the build has passed. A data file that could not be written was
  // reported; the text built without the data lines must not replace the
  // command file's.
  const bool to_data_file = !listRawData.empty() && !cmdGlobal.strDFName.empty();
  bool data_written = to_data_file || BuildRawData();

  if (!CheckQuadWeights()) return refuse();
  cmdCalib.Build(strSyntax, cmdGlobal.iNParm, cmdInput.iNGroup, bShowDefaults, IsDifOrDrift());
  const int ngroup = cmdInput.iNGroup;
  const bool priors = cmdCalib.bReadPri;
  if (cmdCalib.iIDist == 1) {
    for (int t = 0; t < cmdGlobal.iNTest; ++t) {
      for (int g = 0; g < ngroup; ++g) BuildQuad(t * ngroup + g);
      if (priors) BuildPriors(t);
    }
  } else {
    if (cmdCalib.iIDist == 2)
      for (int g = 0; g < ngroup; ++g) BuildQuad(g);
    if (priors)
      for (int t = 0; t < cmdGlobal.iNTest; ++t) BuildPriors(t);
  }

  if (!CheckScoreQuadWeights()) return refuse();
  if (!cmdScore.Build(strSyntax, bShowDefaults, folder_)) return refuse();
  // Phase 3 reads the >QUAD commands of an EAP prior before the scoring and
  // each >FORMS command afterwards as the next command, so the quadratures
  // come first when they are read; otherwise they follow the forms.
  const bool quads = cmdScore.iIDist == 1 || cmdScore.iIDist == 2;
  const bool eap_reads_quads = quads && cmdScore.iMethod == 1;
  if (eap_reads_quads) BuildQuads();
  if (cmdScore.iNForms > 0) BuildScoreForms();
  if (quads && !eap_reads_quads) BuildQuads();
  if (to_data_file) data_written = BuildRawData();
  return data_written;
}

void CKVQDef::WarnLengthsNotAddingUp() const {
  int held = 0;
  for (int t = 0; t < cmdGlobal.iNTest; ++t) held += GetChecked(cmdLength.arrNItems, t);
  if (held == cmdInput.iNTotal) return;
  ShowMessage("Subtest Lengths",
              Format("The lengths of the subtests add up to %d item(s), but the total number of "
                     "items is %d.\n\nThe command file is written as it stands. Set the Total "
                     "Number of Items (Setup, General) or the items of the subtests (Setup, Item "
                     "Analysis) so that they agree.",
                     held, cmdInput.iNTotal));
}

bool CKVQDef::BuildTitles() {
  strSyntax += GetChecked(arrTitle, 0) + "\r\n" + GetChecked(arrTitle, 1) + "\r\n";
  return true;
}

bool CKVQDef::BuildComment() {
  if (strComment.empty()) return false;
  strSyntax += ">COMMENT\r\n" + strComment;
  if (strComment.size() < 2 || strComment.compare(strComment.size() - 2, 2, "\r\n") != 0)
    strSyntax += "\r\n";
  strSyntax += "\r\n";
  return true;
}

bool CKVQDef::BuildTests() {
  const int nalt = cmdInput.iNAlt;
  for (int t = 0; t < static_cast<int>(arrTest.size()); ++t) {
    if (GetChecked(cmdLength.arrNItems, t) > 0 &&
        !arrTest[static_cast<std::size_t>(t)].Build(strSyntax, nalt, t, false, bShowDefaults))
      return false;
    if (GetChecked(cmdLength.arrNVariant, t) > 0 && t < static_cast<int>(arrVariantTest.size()) &&
        !arrVariantTest[static_cast<std::size_t>(t)].Build(strSyntax, nalt, t, true,
                                                           bShowDefaults))
      return false;
  }
  return true;
}

bool CKVQDef::BuildForms() {
  for (std::size_t f = 0; f < arrForm.size(); ++f)
    if (!arrForm[f].Build(strSyntax, static_cast<int>(f))) return false;
  return true;
}

bool CKVQDef::BuildGroups() {
  for (std::size_t g = 0; g < arrGroup.size(); ++g)
    if (!arrGroup[g].Build(strSyntax, static_cast<int>(g), bShowDefaults)) return false;
  return true;
}

std::string CKVQDef::RawDataFileToWrite() const {
  if (listRawData.empty() || cmdGlobal.strDFName.empty() || !bRawDataRead || stray_commands_)
    return {};
  return common::WrittenFileName(cmdGlobal.strDFName, folder_);
}

bool CKVQDef::BuildRawData() {
  const std::string& dfname = cmdGlobal.strDFName;
  if (listRawData.empty() && !(stray_commands_ && !dfname.empty())) return true;
  if (dfname.empty()) {
    for (const auto& line : listRawData) strSyntax += line + "\r\n";
    strSyntax += "\r\n";
    return true;
  }
  if (!bRawDataRead) {
    // What follows the format statement of a command file that was not read
    // cleanly is not known to be data: the data file stays as it is.
    ShowMessage("Raw Data Not Written",
                Format("The command file was not read without errors, so the lines after its "
                       "format statement are not taken as raw data.\n\nThe data file '%s' is "
                       "left as it is.",
                       dfname.c_str()));
    return false;
  }
  // The data go through the writer of the user's files: a new file that
  // then replaces the old one, so a failed write never leaves the data file
  // emptied or cut short, and never over a file another window or job holds.
  // The file keeps its CR LF line ends when it had them.
  const std::string target = RawDataFileToWrite();
  // Never over the command file itself: the job would be lost.
  std::error_code same_ec;
  if (!file_name_.empty() &&
      std::filesystem::equivalent(target, ResolveFileName(file_name_, folder_), same_ec)) {
    ShowMessage("Raw Data Not Written",
                Format("The data file '%s' is the command file itself: the raw data are not "
                       "written over it.\n\nName another data file, or remove the DFNAME "
                       "keyword to keep the raw data in the command file.",
                       dfname.c_str()));
    return false;
  }
  const char* eol = FileUsesCrLf(target) ? "\r\n" : "\n";
  std::string bytes;
  for (const auto& line : listRawData) bytes += line + eol;
  common::WriteRequest request;
  request.path = target;
  request.bytes = bytes;
  request.what = "the raw data of the command file";
  request.owner = write_owner_;
  request.replace = true;  // the user agreed to replace it
  request.claims = write_claims_;
  const common::WriteOutcome out = common::WriteUserFile(request);
  if (out.refused) {
    ShowMessage(out.title, out.message);
    return false;
  }
  if (!out.written) {
    // The cause is named (no room on the disk, no write access); the data
    // file stays as it was.
    if (out.err)
      ShowMessage(common::file_error_title(common::file_write_error_from_errno(out.err)),
                  common::file_write_error_text(out.err, dfname), MessageIcon::Warning);
    else
      ReportFileException(MessageOwner::None, common::FileError::HardIO, dfname);
    return false;
  }
  return true;
}

namespace {

// The first of the n records that cannot run is named in a message; false
// then. With `per_test` the records are by subtest and group, otherwise by
// group (`one_for_all`: a single record for every subtest and group).
template <class Quad>
bool QuadRecordsCanRun(const CKVQDef& def, const std::vector<Quad>& records, int n, bool per_test,
                       bool one_for_all, const char* command, const char* phase,
                       const char* menu) {
  const int ngroup = std::max(def.cmdInput.iNGroup, 1);
  for (int i = 0; i < n && i < static_cast<int>(records.size()); ++i) {
    if (CKVQDef::QuadCanRun(records[static_cast<std::size_t>(i)])) continue;
    const std::string whose =
        one_for_all ? std::string("every subtest and group")
        : per_test  ? Format("subtest %s, group %s", def.GetTestName(i / ngroup).c_str(),
                             def.GetGroupName(i % ngroup).c_str())
                    : Format("group %s", def.GetGroupName(i).c_str());
    ShowMessage("Quadrature Weights",
                Format("The %s of %s has weights that %s cannot use: they must not be negative "
                       "and must have a positive sum.\n\nThe command file is not rebuilt. Enter "
                       "the points and weights with Technical, %s.",
                       command, whose.c_str(), phase, menu));
    return false;
  }
  return true;
}

}  // namespace

bool CKVQDef::CheckQuadWeights() const {
  const int idist = cmdCalib.iIDist;
  if (idist != 1 && idist != 2) return true;
  const int ngroup = std::max(cmdInput.iNGroup, 1);
  const int n = idist == 1 ? CountProduct(cmdGlobal.iNTest, ngroup) : ngroup;
  return QuadRecordsCanRun(*this, arrQuad, n, idist == 1, false, "\">QUAD\" command", "phase 2",
                           "Assign Calibration Prior Latent Distribution");
}

bool CKVQDef::CheckScoreQuadWeights() const {
  const int idist = cmdScore.iIDist;
  if (idist != 1 && idist != 2) return true;
  return QuadRecordsCanRun(*this, arrQuads, RequiredQuadsCount(), idist == 1, idist == 2,
                           "scoring \">QUAD\" command", "phase 3",
                           "Assign Scoring Prior Latent Distributions");
}

bool CKVQDef::BuildQuad(int index) {
  if (index < 0 || index >= static_cast<int>(arrQuad.size())) return false;
  const CCmdQuad quad = arrQuad[static_cast<std::size_t>(index)];
  return quad.Build(strSyntax);
}

bool CKVQDef::BuildPriors(int index) {
  if (index < 0 || index >= static_cast<int>(arrPriors.size())) return false;
  const CCmdPriors priors = arrPriors[static_cast<std::size_t>(index)];
  return priors.Build(strSyntax, index, cmdInput.iNAlt, bShowDefaults);
}

bool CKVQDef::BuildScoreForms() {
  for (std::size_t k = 0; k < arrForms.size(); ++k)
    if (!arrForms[k].Build(strSyntax, static_cast<int>(k))) return false;
  return true;
}

bool CKVQDef::BuildQuads() {
  for (const auto& quads : arrQuads)
    if (!quads.Build(strSyntax)) return false;
  return true;
}

}  // namespace kvq::model
