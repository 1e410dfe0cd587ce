/*
 * Converts file names between raw bytes and Qt text, and uses that text to test paths, find
 * folders and fill fields from dropped files. Bytes that are not valid UTF-8 become lone low
 * surrogates, which PathBytes turns back into bytes before a path reaches stat. A dropped file
 * goes from URL to bytes to path text, then to one character a byte for the field. That needs both
 * the shared filter installed and the field marked beforehand.
 */
#include "platform/path_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QVariant>

#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace kvq::platform {

namespace {
constexpr char16_t kEscapeBase = 0xDC00;  // + the byte (0x80..0xFF)

// The length of the valid UTF-8 sequence at the start of `s`, 0 if none.
std::size_t utf8_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Reads the first byte unchecked, so `s` must not be empty.
  const unsigned char c = b(0);
  std::size_t n = 0;
  char32_t cp = 0;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, so leaving them out here spares two-byte
  // sequences the check below.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: C3 A9 starts with 3, and 3 << 6 | 0x29 gives U+00E9.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}
}  // namespace

QString PathText(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = utf8_length(bytes.substr(i));
    // Only one byte is escaped before decoding resumes, so in E9 's' the 's' is still read as
    // itself after U+DCE9. An encoded surrogate such as ED B2 80 also lands here and becomes three
    // escapes, so it can't pass for the escape U+DC80.
    if (n == 0) {
      out.append(QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i]))));
      ++i;
      continue;
    }
    out.append(QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(n)));
    i += n;
  }
  return out;
}

QByteArray PathBytes(const QString& path) {
  QByteArray out;
  out.reserve(path.size());
  const qsizetype size = path.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t u = path.at(i).unicode();
    // Pairs must be tested before escapes: U+1F480 is D83D DC80, and its second half alone would
    // look like the escape of byte 0x80.
    const bool high = QChar::isHighSurrogate(u) && i + 1 < size &&
                      QChar::isLowSurrogate(path.at(i + 1).unicode());
    if (high) {
      out.append(path.mid(i, 2).toUtf8());
      ++i;
    } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
      out.append(static_cast<char>(u - kEscapeBase));
    } else {
      out.append(QString(QChar(u)).toUtf8());
    }
  }
  return out;
}

bool PathIsFile(const QString& path) {
  struct stat st {};
  return ::stat(PathBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const QString& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as absent.
  return ::stat(PathBytes(path).constData(), &st) == 0;
}

qint64 PathSize(const QString& path) {
  struct stat st {};
  return ::stat(PathBytes(path).constData(), &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

QString AbsolutePath(const QString& path) {
  if (path.isEmpty()) return path;
  if (path.startsWith(QLatin1Char('/'))) return QDir::cleanPath(path);
  // With a null buffer getcwd allocates the string itself, hence the release by free.
  const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  // Without a current folder the result stays relative.
  if (!cwd) return QDir::cleanPath(path);
  return QDir::cleanPath(PathText(cwd.get()) + QLatin1Char('/') + path);
}

QString ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long name silently and adds no terminator, so a full buffer is treated as a
  // failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
    return QCoreApplication::applicationDirPath();
  const std::string_view exe(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  // A program directly in the root keeps the slash: "/x" gives "/", not an empty path.
  return PathText(slash == 0 ? exe.substr(0, 1) : exe.substr(0, slash));
}

QString HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? QDir::cleanPath(PathText(home)) : QString();
}

QString ShownPath(const QString& path) {
  QString out = path;
  for (QChar& c : out)
    if (c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF)
      c = QChar(char16_t(c.unicode() - kEscapeBase));
  return out;
}

QString NameText(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string NameBytes(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text.at(i).unicode();
    // A character up to U+00FF is one byte, so U+00E9 gives the single byte E9, not its UTF-8 form
    // C3 A9.
    if (u <= 0xFF) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size();
    out += text.mid(i, pair ? 2 : 1).toUtf8().toStdString();
    if (pair) ++i;
  }
  return out;
}

QStringList DroppedFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    // One URL that is not local discards the files already gathered too.
    if (!url.isLocalFile()) return {};
    // The path's bytes as the URL carries them (percent-encoded), not as
    // UTF-8 text.
    files << PathText(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
  }
  return files;
}

namespace {
const char kTakesFile[] = "kvqTakesDroppedFile";

// Answers drag and drop events for line edits. Returning true keeps the event from the edit's own
// handling; false lets it through, as for a drop of plain text.
class FieldDropFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
      return false;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QStringList files = DroppedFiles(drop->mimeData());
    if (files.isEmpty()) return false;
    if (files.size() != 1 || edit->isReadOnly() || !edit->isEnabled() ||
        !edit->property(kTakesFile).toBool()) {
      // An unmarked field has no such property, which reads as false, so it is refused here.
      drop->ignore();
      return true;
    }
    drop->acceptProposedAction();
    // Drag enter and move only announce acceptance; the text changes on the drop itself.
    if (type == QEvent::Drop) {
      edit->setFocus();
      // Selecting everything makes the insert replace the old text.
      edit->selectAll();
      edit->insert(NameTextOfPath(files.front()));
    }
    return true;
  }
};
}  // namespace

QObject& FileDropsOnFields() {
  // One filter serves all callers and stays owned here, so a caller must not delete it.
  static FieldDropFilter filter;
  return filter;
}

QLineEdit* TakeDroppedFile(QLineEdit* edit) {
  edit->setProperty(kTakesFile, true);
  return edit;
}

}  // namespace kvq::platform
