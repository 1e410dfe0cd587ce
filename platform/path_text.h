// A file's name is bytes. These turn the bytes of a name into the text a
// window holds and back again without losing one byte, also for a name that
// is not UTF-8 (a name made under a Latin-1 locale, "r\xe9sultats.KVQ"):
// Qt's own conversion (QFile::encodeName) reads such a name as U+FFFD and so
// names another file.
//
// Two forms of text are used:
// - the text of a path (PathText): UTF-8 read as Unicode; each byte of the
//   name that is not part of valid UTF-8 is kept as the lone code unit
//   U+DC80 + (byte - 0x80), and PathBytes gives the byte back;
// - the text of a name in a command file (NameText): the command text is
//   Latin-1 bytes, so a name there is shown one character a byte; NameBytes
//   gives the bytes back (a character above U+00FF, typed into a field, as
//   its UTF-8).
#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

class QMimeData;

class QLineEdit;
class QObject;

namespace kvq::platform {

QString PathText(std::string_view bytes);
inline QString PathText(const QByteArray& bytes) {
  return PathText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}
inline QString PathText(const char* bytes) { return PathText(std::string_view(bytes)); }
inline QString PathText(const std::string& bytes) { return PathText(std::string_view(bytes)); }
QByteArray PathBytes(const QString& path);
inline std::string PathString(const QString& path) { return PathBytes(path).toStdString(); }

// Tests of a path by its bytes (QFileInfo would test the name Qt makes of
// it): a regular file (links followed), any entry, the size (0 for none).
bool PathIsFile(const QString& path);
bool PathExists(const QString& path);
qint64 PathSize(const QString& path);

// A path made absolute by the bytes of the current folder (QFileInfo would
// read a folder whose name is not UTF-8 with a replacement mark, and so name
// another file), "." and ".." taken out; an empty path stays empty.
QString AbsolutePath(const QString& path);
// The folder of the running program, by the bytes of its name.
QString ProgramFolder();
// The user's home folder by the bytes of $HOME (QDir::homePath reads a name
// that is not UTF-8 with a replacement mark); empty without one.
QString HomeFolder();

// A path as a person reads it: the bytes that are not UTF-8 read as Latin-1.
// For titles and messages, never for opening a file.
QString ShownPath(const QString& path);

QString NameText(std::string_view bytes);
std::string NameBytes(const QString& text);
// The name of a path as a command file's field shows it.
inline QString NameTextOfPath(const QString& path) { return NameText(PathString(path)); }
// A path from a field's name text.
inline QString PathOfNameText(const QString& text) { return PathText(NameBytes(text)); }

// The local files of a drop (file:// URLs, their bytes kept); empty when the
// drop holds no URL or any URL that is not a local file.
QStringList DroppedFiles(const QMimeData* data);

// Files dropped on one-line fields. A field that takes a file
// (TakeDroppedFile) is filled with the one file's local path as name text
// (NameTextOfPath), in the bytes of its name, never with its URL; a drop of
// several files, or on a field that is read-only, disabled or not one that
// takes a file (a number, a label), is refused and types nothing. The
// filter works installed on the application (QCoreApplication) or on the
// fields themselves.
QObject& FileDropsOnFields();
// Marks the edit as one that takes a dropped file; returns it.
QLineEdit* TakeDroppedFile(QLineEdit* edit);

}  // namespace kvq::platform
