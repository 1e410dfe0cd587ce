// The latent distributions that phase 2 hands to phase 3 on two scratch
// files, written by the calibration and read by phase 3's EAP set-up.
//
//   .T03  head record:   number of groups, number of points n (4-byte
//                        integers; n after the cap of 150, the count every
//                        pair below carries)
//         then for every main test in main-test order and every group in
//         group order, two records:
//                        n, then n points (8-byte reals)
//                        n weights (8-byte reals)
//   .T94  for the same tests and groups, one record: mean, S.D. (8-byte reals)
//
// Every main test gets its pairs, also one that was not calibrated (it gets
// its prior), so that a reader of NMAIN x NGROUP pairs stays aligned.  The
// points stand on the final scale of the calibration: when the Rasch
// conventions rescaled the items (slope divisor GM, threshold shift MB),
// the points, means and S.D.s are written on that scale too (x becomes
// GM (x - MB)), so a reader applies nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/files/record_file.h"

namespace kvq::common {

struct LatentDistribution {
  std::vector<double> points;
  std::vector<double> weights;
  double mean = 0.0;
  double sd = 1.0;
};

// The Rasch scaling that the records are written on; none: as they stand.
struct RaschScale {
  bool applied = false;
  double divisor = 1.0;  // GM, the geometric mean slope
  double shift = 0.0;    // MB, the mean threshold
};

// A point x of the calibration's scale on the Rasch scale, GM (x - MB), and
// a spread s there, GM s (as they stand when none is applied).
double on_scale(double x, const RaschScale& r);
double spread_on_scale(double s, const RaschScale& r);
// `d` on the Rasch scale: points and mean GM (x - MB), S.D. GM s.
LatentDistribution on_scale(const LatentDistribution& d, const RaschScale& r);

void put_t03_head(RecordFile& t03, std::int32_t ngroup, std::int32_t npoints);
// The pair of one test and group, and its .T94 record.
void put_latent(RecordFile& t03, RecordFile& t94, const LatentDistribution& d);

enum class LatentRead { Ok, End, Damaged };
// Where a read found damage: the file (.T03 or .T94) and its record, from 1.
struct LatentFault {
  bool t94 = false;
  std::int64_t record = 0;
};
LatentRead take_t03_head(RecordFile& t03, std::int32_t& ngroup, std::int32_t& npoints,
                         LatentFault* fault = nullptr);
// One pair and its .T94 record; Damaged also when the pair's count is not
// `npoints`.
LatentRead take_latent(RecordFile& t03, RecordFile& t94, std::int32_t npoints,
                       LatentDistribution& d, LatentFault* fault = nullptr);

}  // namespace kvq::common
