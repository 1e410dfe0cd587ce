// The user parameter file (*.PRM): item starting values in free format, as
// phase 1 reads them from the file that >GLOBAL PRNAME names.
//
// Line 1 holds the number of written items of each subtest part in the order
// of phase 1's subtest table (the main part of subtest 1, then its variant
// part when it has variant items, then subtest 2, ...), each as "%i ",
// padded with 0 up to two numbers per subtest. One line follows per written
// item, part after part: its place within its part (from 1) in 4 columns and
// a blank, then slope and threshold as "%8.3f " and the asymptote as "%8.3f"
// (three-parameter model) or the text "0.0".
//
// An item is written when the values its model counts were all given: the
// threshold under the one-parameter model (its slope is common; a slope not
// given is written as 1.000), slope and threshold under the two-parameter
// model, all three under the three-parameter model. A value not given holds
// its marker: 999.9 for slope and threshold, 1/NALT for the asymptote.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/cmd_test.h"

namespace kvq::model {

class CItemParamFile;

// Whether a value holds its marker (within 2^-23).
bool IsSlopeOrThresholdMarker(float value);
bool IsAsymptoteMarker(float value, int nalt);
float AsymptoteMarker(int nalt);

enum class StartKind { User, Program, Mixed };
// What the item at a position of a part holds, for the model's NPARM.
StartKind ClassifyStart(const CCmdTest& part, int position, int nparm, int nalt);

// The parts in phase 1's order: (variant flag, subtest).
std::vector<std::pair<int, int>> UserFileParts(const std::vector<CCmdTest>& main,
                                               const std::vector<CCmdTest>& variant);
// The number of user-valued items of one part.
int CountUserItems(const CCmdTest& part, int nparm, int nalt);
// One item line.
std::string UserParamLine(int place, float slope, float threshold, float asymptote, int nparm);
// The whole file.
std::string BuildUserParamFile(const std::vector<CCmdTest>& main,
                               const std::vector<CCmdTest>& variant, int nparm, int nalt);
// Gives the items of a read user file their values: the file's parts in the
// order above, each line's place within its part; places outside the part
// are passed over.
void ApplyUserParamFile(const CItemParamFile& file, std::vector<CCmdTest>& main,
                        std::vector<CCmdTest>& variant);

}  // namespace kvq::model
