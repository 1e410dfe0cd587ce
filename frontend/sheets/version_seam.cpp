/*
 * Hands a link to the desktop's URL handler and reports whether that succeeded.
 */
#include "sheets/version_seam.h"

#include <QDesktopServices>
#include <QUrl>

namespace kvq::sheets {

AboutVersion ReadProgramVersion() { return {}; }

bool OpenLink(const QString& target) { return QDesktopServices::openUrl(QUrl(target)); }

}  // namespace kvq::sheets
