// The page builders of the plot kinds and of the main window's title area.
// A builder adds its graphs to the page and draws them in order: each data
// graph steps the viewer's index, reads its data through the plot-data core
// (from the records that the viewer's store keeps) and records what it
// draws.  A reading error leaves that graph empty and notes the graph's
// message in the state's `unread`, for the page window to show once the
// page is drawn: no box opens while a page paints.
#pragma once

#include "plotviewer/chart/chart_page.h"
#include "core/text_field.h"
#include "plotviewer/viewer/viewer_state.h"

namespace kvq::plotviewer {

// The builder of a plot kind's page (kIcc ... kHistogram).
void build_page(int kind, chart::ChartPage& page, ViewerState& st);

void build_icc_page(chart::ChartPage& page, ViewerState& st);
void build_info_page(chart::ChartPage& page, ViewerState& st);
void build_icc_info_page(chart::ChartPage& page, ViewerState& st);
void build_total_info_page(chart::ChartPage& page, ViewerState& st);
void build_matrix_page(chart::ChartPage& page, ViewerState& st);
void build_bivariate_page(chart::ChartPage& page, ViewerState& st);
void build_histogram_page(chart::ChartPage& page, ViewerState& st);
void build_title_panel_page(chart::ChartPage& page, const ViewerState& st);
void build_title_picture_page(chart::ChartPage& page);

// Shared by the builders.
namespace detail {
// A warning message box of `owner` (nullptr: of no window).
void warning(QWidget* owner, const QString& title, const QString& text);
// Notes a graph's reading error for the page window to tell.
void note_unread(ViewerState& st, const QString& title, const QString& text);
// A text field of the plot-data readers for display.
template <std::size_t N>
QString qtext(const plotdata::Text<N>& t) {
  return QString::fromLatin1(plotdata::text_of(t));
}
// The curve colours of item curves, category by category.
chart::Colour curve_colour(int k, int model_type, int highest_category);
// The 61 abilities -3.0, -2.9, ..., 3.0 of a curve.
std::vector<double> curve_abilities();
}  // namespace detail

}  // namespace kvq::plotviewer
