// Numbers read from the text of controls, and the application's title that
// boxes without a title of their own show.
#pragma once

#include <QString>

namespace kvq::sheets {

// The integer of the text's leading digits (after blanks and a sign); 0 when
// there are none.
int LeadingInt(const QString& text);
// True when the whole text, blanks around it aside, reads as one integer.
bool WholeInt(const QString& text, int& value);

// "Kavro-QX": the default title of message boxes.
QString AppTitle();

}  // namespace kvq::sheets
