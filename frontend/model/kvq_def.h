// The front end's model of one command file: the title lines, the comment,
// one record per command, the data format statement with its field model and
// the raw data lines kept in the command file. Parse reads a command text
// into it; BuildSyntax writes it back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/files/user_file.h"
#include "model/cmd_calib.h"
#include "model/cmd_priors.h"
#include "model/cmd_score.h"
#include "model/cmd_setup.h"
#include "model/cmd_test.h"
#include "model/var_format.h"

namespace kvq::model {

using StringList = std::vector<std::string>;

class CKVQDef {
 public:
  CKVQDef();

  // Life cycle
  void Reset();
  void NewJob();
  bool Parse(const std::string& text);
  // Writes the model into strSyntax; `name` is the command file's name
  // without folder and extension. False, strSyntax unchanged, when a file
  // name cannot be written within a command record (see FileKeyword). False
  // too when the raw data could not be written to the data file named
  // (reported): strSyntax then lacks them and must not replace the text.
  bool BuildSyntax(const std::string& name);

  // The folder of the command file this model belongs to: the relative file
  // names it writes are taken in it. Empty: the current folder. Kept by
  // Reset and Parse.
  void SetFolder(const std::string& folder) { folder_ = folder; }
  const std::string& Folder() const { return folder_; }
  // The command file's own name (with its extension) in that folder: a key
  // file name that names it keeps its keys in the command file. Empty: not
  // known, and no key is looked for there. Kept by Reset and Parse.
  void SetFileName(const std::string& name) { file_name_ = name; }
  // What Build Syntax's write of the raw data keeps to: the files the open
  // windows and their jobs hold, and the owner it writes as (the job's
  // raw data file is its own). Kept by Reset and Parse.
  void SetWriteClaims(std::vector<common::FileClaim> claims, std::string owner) {
    write_claims_ = std::move(claims);
    write_owner_ = std::move(owner);
  }

  // Getters
  int GetCalibNQPt() const { return cmdCalib.iNQPt; }
  int GetCalibSelect(int test) const { return GetChecked(cmdCalib.arrSelect, test); }
  int GetScoreNQPt(int test) const { return GetChecked(cmdScore.arrNQPt, test); }
  int GetQuadArrayIndex(int test, int group) const { return test * cmdInput.iNGroup + group; }
  int GetQuadsArrayIndex(int test, int group) const { return test * cmdInput.iNGroup + group; }
  std::string GetTestName(int test) const;
  int GetTestLength(int test) const;
  int GetTestItem(int test, int position) const;
  float GetTestValue(int test, int position) const;
  bool TestHasItem(int test, int item) const;
  std::string GetVariantTestName(int test) const;
  int GetVariantTestLength(int test) const;
  int GetVariantTestItem(int test, int position) const;
  float GetVariantTestValue(int test, int position) const;
  bool VariantTestHasItem(int test, int item) const;
  int CountVariantTests() const;
  std::string GetGroupName(int group) const;
  bool GroupHasItem(int group, int item) const;
  bool FormHasItem(int form, int item) const;
  bool IsWeighted() const { return cmdInput.iType == 2 || cmdInput.iType == 4; }
  int GetSpecialModel();
  int GetFieldStart(int test) const;
  int GetFieldEnd(int test) const;
  int GetFieldWidth(int test) const { return GetFieldEnd(test) - GetFieldStart(test) + 1; }
  void GetRawDataText(std::string& out) const;
  void GetRawDataLines(StringList& out) const { out = listRawData; }
  int GetRawDataCount() const { return static_cast<int>(listRawData.size()); }
  static std::string GetAtCopy(const StringList& array, int index) {
    return GetChecked(array, index);
  }

  // Setters
  void SetNTest(int n);
  void SetNGroup(int n);
  void SetNForm(int n);
  void SetNTotal(int n);
  void SetNAlt(int nalt);
  void SetNParm(int n);
  void SetWeighted(bool weighted);
  void SetSpecialModel(int n);
  void SetCalibNQPt(int n);
  void SetCalibReference(int group) { cmdCalib.iReference = group; }
  void SetCalibSelect(int test, int value) { SetChecked(cmdCalib.arrSelect, test, value); }
  void SetScoreIDist(int n);
  void SetScoreNQPt(int test, int nqpt);
  void SetQuadsNQPt(int test, int nqpt);
  void SetTestName(int test, const std::string& name);
  void SetTestItem(int test, int position, int item);
  void SetTestValue(int test, int position, float value);
  void SetVariantTestName(int test, const std::string& name);
  void SetVariantTestItem(int test, int position, int item);
  void SetVariantTestValue(int test, int position, float value);
  void SetTestLength(int test, int main_length, int variant_length);
  void SetPriorAlpha(int test, int position, float value);
  void SetPriorBeta(int test, int position, float value);
  void SetGroupName(int group, const std::string& name);
  void SetGroupItem(int group, int position, int item);
  void SetGroupLength(int group, int n);
  void SetFormItem(int form, int position, int item);
  void SetFormLength(int form, int n);
  void SetFieldStart(int test, int column);
  void SetFieldEnd(int test, int column);
  void SetRawDataLines(const StringList& lines) { listRawData = lines; }
  void RebuildQuadArray();
  void RebuildQuadsArray();
  void ResizeQuadArray(int n);
  void ResizeQuadsArray(int n);
  // A calibration >QUAD record without weights (every one 0) takes the
  // points and weights of the latent distribution phase 2 starts from when
  // no >QUAD is given: NQPT equally spaced points over NSD S.D.s with normal
  // weights. A record with weights keeps them.
  void StartQuadFromNormal(CCmdQuad& quad) const;
  // A scoring >QUAD record without weights likewise takes phase 3's normal
  // prior: NQPT equally spaced points over 8 S.D.s (spacing 1 below 9
  // points) with standard normal weights.
  static void StartScoreQuadFromNormal(CCmdQuad& quad);
  // The phases take the record's weights: every one finite and not
  // negative, with a positive sum.
  static bool QuadCanRun(const CCmdQuad& quad);

  // Checks
  bool CheckConsistency();
  bool CheckTestCount();
  bool CheckQuadCount();
  bool CheckQuadsCount();
  bool CheckPriorsCount();
  bool CheckRawDataConflict();
  bool CheckCaseIdWidth();
  bool CheckFormatStatement(int ntest);
  // The response fields phase 1 reads per case: one per item (of the longest
  // form with several forms), two with tried-and-right data; 0 without raw
  // data.
  int RequiredResponseFields() const;
  std::string ResponseFieldsText(int fields, int needed) const;
  // Says so (a warning box) when the format's response fields do not match
  // the number of items (a format left from before a change of the number
  // of items); Build Syntax writes the format as it stands.
  void WarnFormatNotFollowingItems();

  // The reader's steps
  static void SplitLines(StringList& lines, const std::string& text);
  void ExtractTitles();
  void ExtractComment();
  void FindFirstCommand(const std::string& prefix);
  bool ExtractCommand(const std::string& prefix, std::string& statement,
                      const std::string& stop_prefix = "");
  bool ExtractCommands(const std::string& prefix, StringList& list,
                       const std::string& stop_prefix = "",
                       std::size_t most = static_cast<std::size_t>(-1),
                       std::vector<StringList>* records = nullptr);
  // The statement of the command on line `at` with its continuation lines;
  // returns the line after the last one it used. `records`, when given, gets
  // the lines as the phases read them (cut at column 80).
  std::size_t ReadStatement(std::size_t at, std::string& statement,
                            StringList* records = nullptr) const;
  // The records of a statement the reader took (`where`: the statement as
  // kept, a single command's or an element of a list of statements); none
  // for a statement set otherwise.
  const StringList& RecordsOf(const std::string& where) const;
  // Phase 1 reads its commands in one order; a command out of it stops
  // phase 1 with the message of the reader that looked for another (said
  // here with those words). False when it said so.
  bool CheckCommandOrder(const StringList& all);
  // A >FORM, >GROUP or >DRIFT command of phase 1 that >INPUT does not ask
  // for (no NFOrm, one group, no DRIft): phase 1 stops where it stands.
  bool CheckUnaskedCommands(const StringList& all);
  bool ParseInput();
  bool ParseTests(int ntest, int nalt);
  bool TestListsFit(CCmdTest& test, int index, int length, int nalt);
  void CheckTestItemKeys(CCmdTest& part, int nalt, bool variant);
  bool ParseGroups(int ntotal);
  bool ParsePriors();
  bool ExtractFormatStatement();
  // Takes the key lines that follow the format statement when a key file
  // name names the command file itself.
  void ExtractKeyLines();
  bool ExtractRawData();
  // Reads the raw data lines as phase 1 reads them (`all`: the lines of the
  // text that Parse read): a command line among them is left out, and data
  // that phase 1 would read otherwise (not ended by an empty line before the
  // next command, or going on after it) are reported. False when it said so.
  bool CheckRawDataLines(const StringList& all);
  // The data file Build Syntax writes the raw data lines kept in the command
  // file to (the DFName file as named, taken in the command file's folder; a
  // file whose name differs only in case is not it); empty
  // when it writes none: no raw data, no DFName, or raw data not read
  // cleanly (BuildRawData then says so).
  std::string RawDataFileToWrite() const;

  // The writer's steps
  bool BuildTitles();
  bool BuildComment();
  bool BuildTests();
  bool BuildForms();
  bool BuildGroups();
  bool BuildRawData();
  // Every >QUAD record Build Syntax writes can run (says which cannot).
  bool CheckQuadWeights() const;
  bool CheckScoreQuadWeights() const;
  bool BuildQuad(int index);
  bool BuildPriors(int index);
  bool BuildScoreForms();
  bool BuildQuads();

  // Says so (a warning box) when the subtests' lengths do not add up to the
  // total number of items; Build Syntax writes them as they stand.
  void WarnLengthsNotAddingUp() const;

  // Whether the job uses the DIF or the DRIFT model (phase 2's defaults
  // depend on it).
  bool IsDifOrDrift() const { return cmdInput.bDif || cmdInput.bDrift; }
  // The number of scoring quadratures phase 3 reads for the >SCORE IDIST.
  int RequiredQuadsCount() const;
  // The COD text the response codes give.
  std::string BuildCodeText() const;

  StringList listLines;
  std::string strSyntax;
  bool bShowDefaults = false;
  StringList listTest, listForm, listGroup;
  std::string strVarFormat;
  StringList listQuad, listPriors, listForms, listQuads;
  StringList listRawData;
  // The key records kept in the command file, right after its format
  // statement (the answer, not-presented and omit keys whose file names name
  // the command file, form by form, as phase 1 reads them); written back
  // there.
  StringList listKeyLines;
  // The raw data lines were read from a command file read completely and
  // without a fault; only then does Build Syntax write them to the data file
  // DFName names.
  bool bRawDataRead = true;
  CCmdGlobal cmdGlobal;
  CCmdSave cmdSave;
  CCmdLength cmdLength;
  CCmdInput cmdInput;
  CCmdItems cmdItems;
  std::vector<CCmdTest> arrTest, arrVariantTest;
  std::vector<CCmdForm> arrForm;
  std::vector<CCmdGroup> arrGroup;
  CCmdDrift cmdDrift;
  CCmdCalib cmdCalib;
  std::vector<CCmdQuad> arrQuad;
  std::vector<CCmdPriors> arrPriors;
  CCmdScore cmdScore;
  std::vector<CCmdForms> arrForms;
  std::vector<CCmdQuads> arrQuads;
  StringList arrTitle;
  std::string strComment;
  int iSpecialModel = 0;
  std::string strResponseCodes;
  char chNotPresented = 0;
  char chOmit = 0;
  bool bDefaultLabels = true;
  std::string strLabels;
  bool bVarFormat = true;
  CVarFormat varFormat;
  int iStartValueTab = 0;
  int iFixedItemsTab = 0;

  // The codes as the reader took them from COD, to tell whether the pages
  // changed them.
  std::string strCodesRead;

 private:
  std::string folder_;
  std::string file_name_;
  std::vector<common::FileClaim> write_claims_;
  std::string write_owner_;
  // The line of the parsed text each line of listLines, and each raw data
  // line, came from (npos: not known).
  std::vector<std::size_t> origin_, raw_origin_;
  // A statement ran into the next command without its ";".
  mutable bool statement_unended_ = false;
  // The records of each statement the reader took, by the statement's text
  // as kept.
  std::map<const std::string*, StringList> statement_records_;
  // Command lines were left among the lines after the format statement (and
  // taken out of the raw data): a data file is not written then.
  bool stray_commands_ = false;
  void SyncOrigins();
  void EraseLines(std::size_t from, std::size_t to);
  CCmdTest* main_part(int test);
  CCmdTest* variant_part(int test);
  const CCmdTest* main_part(int test) const;
  const CCmdTest* variant_part(int test) const;
  int field_entry(int test) const { return cmdInput.bPersonal ? test : 0; }
};

}  // namespace kvq::model
