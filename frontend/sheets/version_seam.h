// The program's version record and the opening of links, for the about box.
#pragma once

#include <QString>

#include "sheets/about_dialog.h"

namespace kvq::sheets {

AboutVersion ReadProgramVersion();
bool OpenLink(const QString& target);

}  // namespace kvq::sheets
