// Small helpers the Setup and Technical pages share: reading numbers from
// their edits with the standard refusal boxes, showing reals in the grids'
// formats, controls named by their ids, and the model of the document that
// shows them.
#pragma once

#include <QString>
#include <string>

class QLineEdit;
class QWidget;
class QLabel;
class QRadioButton;
class QCheckBox;
class QPushButton;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

// Reads the edit as a whole integer; otherwise "Please enter an integer.",
// the edit focused and selected, false.
bool ReadIntField(QWidget* owner, QLineEdit* edit, int& value);
// Refuses a value outside lo..hi with "Please enter an integer between %d and
// %d." (the edit focused and selected).
bool CheckIntField(QWidget* owner, QLineEdit* edit, int value, int lo, int hi);
// Refuses a file name field that holds a name the programs keep for
// themselves (a lock, a listing, a work or plot file, one of ./run's), or a
// link that leads to one from `folder` (the command file's, path text), with
// the box the command-file model shows for it ("Invalid File Name", its role
// named after `subject`, such as "The raw data file name"); the edit focused
// and selected, false.
bool CheckFileNameField(QWidget* owner, QLineEdit* edit, const QString& subject,
                        const QString& folder);
// Reads the edit as a whole real number; otherwise "Please enter a number.".
bool ReadRealField(QWidget* owner, QLineEdit* edit, float& value);
// Focuses an edit and selects its whole text.
void FocusAll(QLineEdit* edit);

// A grid cell read back: the value it was filled from when its text is still
// that value's display (so no precision is lost to the display format),
// else the fallback when the text is the fallback's display, else the
// number the text begins with (0 for none).
float CellRealKept(const QString& text, float shown, QString (*format)(float));
float CellRealKept(const QString& text, float shown, float fallback, QString (*format)(float));
// "0.####": up to four decimals, trailing zeros dropped.
QString FormatShort(float value);
// "##.0000": four decimals.
QString FormatFour(float value);

// A field's text and the bytes of the command text it stands for: one
// character a byte (Latin-1), as the editor shows the command text; a
// character above U+00FF typed into a field is written as its UTF-8.
QString Q(const std::string& text);
std::string S(const QString& text);

// Controls named by their resource ids (objectName), for tests and layouts.
QLineEdit* NamedEdit(QWidget* parent, int id);
QLabel* NamedLabel(QWidget* parent, int id, const QString& text);
QRadioButton* NamedRadio(QWidget* parent, int id, const QString& text);
QCheckBox* NamedCheck(QWidget* parent, int id, const QString& text);
QPushButton* NamedButton(QWidget* parent, int id, const QString& text);

}  // namespace kvq::sheets
