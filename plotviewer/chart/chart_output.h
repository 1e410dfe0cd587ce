// Pages and graphs out of the window: printed to a PDF file, copied to the
// clipboard as a picture, saved as an SVG drawing.
#pragma once

#include <QString>

#include "common/files/user_file.h"

namespace kvq::chart {

class ChartPage;

// Every file goes through the writer of the user's files with the claims of
// every program and job (platform::CurrentFileClaims): a job's file, or a
// file open in a window of any of our programs, is refused with its role in
// `error`; a file changed since `read` stamped it is asked about (No leaves
// `error` empty).

// Prints the page (graph < 0) or one graph, filling a landscape sheet.
// False, with `error` set, when the file cannot be written. `read`: what an
// earlier print of this run left in the file; `written` gets the stamp of
// this one.
bool print_to_pdf(const ChartPage& page, int graph, const QString& file, QString* error,
                  const common::FileStamp* read = nullptr, common::FileStamp* written = nullptr);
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
