// Pages and graphs out of the window: printed to a PDF file, copied to the
// clipboard as a picture, saved as an SVG drawing.
#pragma once

#include <QString>

namespace kvq::chart {

class ChartPage;

// Prints the page (graph < 0) or one graph, filling a landscape sheet.
// False, with `error` set, when the file cannot be written.
bool print_to_pdf(const ChartPage& page, int graph, const QString& file, QString* error);
// Saves the page as an SVG drawing of the page's size.  It is written to a
// new file beside `file` and renamed over it, so a failure leaves the old
// file; false with `error` set.
bool save_svg(const ChartPage& page, const QString& file, QString* error);
// Saves the page as the file's name says: an SVG drawing for ".svg", a
// picture for ".png", ".jpg", ".jpeg" or ".bmp"; any other name has ".svg"
// added and is saved as an SVG drawing. `file` is the name written; false
// with `error` set when it cannot be written.
bool save_picture(const ChartPage& page, QString& file, QString* error);
// The page (graph < 0) or one graph onto the clipboard as an image.
void copy_to_clipboard(const ChartPage& page, int graph);

}  // namespace kvq::chart
