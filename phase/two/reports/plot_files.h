// The records that the calibration leaves for the plot viewer: item and test
// information curves (kqxinfo_file, kqxtotinfo_file), parameter blocks
// (kqxtmp_file, later appended to kqxicc_file) and the fit-plot blocks of
// kqxicc_file.  Each writer takes the output unit of its file; the records'
// layouts and the columns of their fields are in common/plot_layout.h, which
// the plot-data readers share.
#pragma once

#include <span>
#include <string_view>

#include "common/files/units.h"

namespace kvq::p2 {

// Points of an information curve.
inline constexpr int kInfoPoints = 61;

// What an information or parameter header names: the subtest (all models
// but DIF, and the variant items) or the group (DIF, main items).
enum class HeaderName { Subtest, Group };

void write_info_header(common::OutUnit& u, int metric, int nparm, HeaderName kind,
                       std::string_view name, int position, std::string_view item);
void write_curve(common::OutUnit& u, std::span<const double> curve);
void write_total_header(common::OutUnit& u, HeaderName kind, std::string_view name, int metric,
                        int nparm);
// The parameter block header: mark "**" on kqxtmp_file, " *" for the
// parameter-only block of kqxicc_file.
void write_param_header(common::OutUnit& u, std::string_view mark, int metric, int nparm,
                        int position, HeaderName kind, std::string_view name,
                        std::string_view item);
// Slope, threshold and lower asymptote as printed.
void write_param_record(common::OutUnit& u, double a, double b, double c);

// The fit-plot block header of kqxicc_file.
enum class PassKind { OneGroup, AllGroups, Group };
void write_fit_header(common::OutUnit& u, PassKind pass, int metric, int nparm, int position,
                      int group, std::string_view group_name, std::string_view subtest,
                      std::string_view item);
void write_point_count(common::OutUnit& u, int m);
void write_fit_point(common::OutUnit& u, double theta, double fitted, double band,
                     double observed);
void write_chisq_record(common::OutUnit& u, float chi, float df, float prob);

// INFCRV: the item's information curve at the n grid points to kqxinfo_file
// (right after its header) and into the test information.  A point where
// the item gives no information (written -1.0) adds nothing to the test.
void INFCRV(common::OutUnit& info, int n, double d, double a, double b, double c,
            std::span<double> tinfo);

// The test information entry after its header: the curve, then its
// standard errors 1/sqrt(I) (0 where I is 0 or less); `tinfo` becomes the
// standard errors.
void write_test_information(common::OutUnit& u, std::span<double> tinfo);

}  // namespace kvq::p2
