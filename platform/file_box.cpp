/*
 * Presents a Qt dialog for picking files in one folder at a time, reading the folder with POSIX
 * calls and keeping file names as raw bytes. BoxText turns a name's bytes into the text shown and
 * BoxBytes turns typed text back into bytes, so rows carry the bytes beside their text. The
 * current folder drives everything: whoever changes it must then call list(), which refills the
 * rows and the folder combo. Selecting rows only writes names into the name field; accept() reads
 * that field, and either lists another folder or pattern, refuses, or fixes the result that
 * selectedFiles() returns.
 */
#include "platform/file_box.h"

#include "platform/path_text.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace kvq::platform {

namespace {

constexpr char16_t kEscapeFirst = 0xDC80;  // PathText's mark of a byte 0x80
constexpr char16_t kEscapeLast = 0xDCFF;   // ... and of 0xFF
// The name's own bytes, kept on the first column's item. Paths and comparisons use these, as the
// item's text may hold escapes.
constexpr int kBytesRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

bool isHex(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// "\x" and two hex digits at `i` of `text`.
bool escapeAt(const QString& text, qsizetype i) {
  // The length test comes first, so the later at() calls stay within the text; an escape cut short
  // at the end does not count as one.
  return i + 3 < text.size() && text.at(i) == QLatin1Char('\\') &&
         text.at(i + 1) == QLatin1Char('x') && isHex(text.at(i + 2)) && isHex(text.at(i + 3));
}

QString escaped(unsigned byte) {
  // toUpper() applies to the two digits alone, so the "x" stays lower case as escapeAt() needs it:
  // byte 0xE9 gives "\xE9", and byte 5 is padded to "\x05".
  return QStringLiteral("\\x") + QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

bool notUtf8(const QByteArray& name) {
  const QString text = PathText(name);
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() >= kEscapeFirst && c.unicode() <= kEscapeLast;
  });
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
  // Only the root ends in a slash here, so "/" and "a" give "/a" and not "//a".
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The root is its own parent: "/a/b" gives "/a", while "/a" and "/" both give "/". Loops that
// climb with this must test for "/" to end.
QByteArray parentOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// A path without "." and ".." steps or doubled slashes; the bytes of its
// names are kept.
QByteArray cleaned(const QByteArray& path) {
  // Works on the text alone without looking at the disk, so ".." after a link drops the link's
  // name and does not go to the parent of its target.
  return PathBytes(QDir::cleanPath(PathText(path)));
}

QByteArray currentFolder() {
  // With a null buffer getcwd allocates the result itself, which is why it is released with free
  // and not delete.
  std::unique_ptr<char, decltype(&free)> cwd(::getcwd(nullptr, 0), &free);
  return cwd ? QByteArray(cwd.get()) : QByteArray("/");
}

// "*.*" in a filter's patterns means every file, as it always did where the
// filters come from; as a wildcard it would take only names with a dot.
QStringList everyFileFilters(const QStringList& filters) {
  // The look-behind and look-ahead demand a delimiter on both sides, so only a whole pattern is
  // replaced: "Data (*.KVQ;*.*)" becomes "Data (*.KVQ;*)", while "*.*x" is left alone.
  static const QRegularExpression kDotStar(QStringLiteral("(?<=[( ;])\\*\\.\\*(?=[) ;])"));
  QStringList out;
  for (QString f : filters) out << f.replace(kDotStar, QStringLiteral("*"));
  return out;
}

// The names of a multiple choice as the field shows them: "a.KVQ" "b.KVQ".
QStringList quotedNames(const QString& text) {
  // Empty quotes do not match, and text without quotes gives an empty list, which named() takes as
  // the sign to read the field as a single name.
  static const QRegularExpression kQuoted(QStringLiteral("\"([^\"]+)\""));
  QStringList names;
  for (auto it = kQuoted.globalMatch(text); it.hasNext();) names << it.next().captured(1);
  return names;
}

QString sizeText(qint64 size) {
  // Units are powers of 1024 with one decimal, so 1536 bytes read as 1.5 of the kilobyte unit.
  return QLocale().formattedDataSize(size, 1, QLocale::DataSizeTraditionalFormat);
}

QString typeText(const FolderEntry& entry) {
  if (entry.folder) return QStringLiteral("Folder");
  const qsizetype dot = entry.name.lastIndexOf('.');
  // A name with no dot, only a leading dot or a trailing dot has no extension to show. Otherwise
  // the last dot counts: "a.tar.gz" is a "gz File".
  if (dot <= 0 || dot + 1 == entry.name.size()) return QStringLiteral("File");
  return BoxText(entry.name.mid(dot + 1)) + QStringLiteral(" File");
}

}  // namespace

std::vector<FolderEntry> ListFolder(const QByteArray& folder) {
  std::vector<FolderEntry> entries;
  DIR* dir = ::opendir(folder.constData());
  // A folder that cannot be opened looks the same to the caller as an empty one.
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir)) {
    const QByteArray name(e->d_name);
    // Drops hidden names, and with them the "." and ".." entries.
    if (name.startsWith('.')) continue;
    FolderEntry entry;
    entry.name = name;
    const QByteArray path = joined(folder, name);
    struct stat st {};
    // A link is listed as what it leads to; a broken one as a file.
    if (::stat(path.constData(), &st) == 0 || ::lstat(path.constData(), &st) == 0) {
      entry.folder = S_ISDIR(st.st_mode);
      entry.size = entry.folder ? 0 : static_cast<qint64>(st.st_size);
      entry.modified = QDateTime::fromSecsSinceEpoch(st.st_mtime);
    }
    // An entry whose stat and lstat both fail, say because it was removed meanwhile, is still
    // listed, with the fields it was constructed with.
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  // Folders come first, then the order of the shown text without regard to case. The bytes break
  // ties, so "a" and "A" keep a fixed order from one listing to the next.
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    if (a.folder != b.folder) return a.folder;
    const QString ta = BoxText(a.name);
    const QString tb = BoxText(b.name);
    if (const int c = ta.compare(tb, Qt::CaseInsensitive)) return c < 0;
    return a.name < b.name;
  });
  return entries;
}

// A backslash that already begins something like an escape is itself escaped, so BoxBytes() does
// not misread it: a file really named "\x41" is shown as "\x5Cx41", which decodes to the same four
// characters. Other backslashes are shown as they are.
QString BoxText(const QByteArray& name) {
  const QString text = PathText(name);
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t u = text.at(i).unicode();
    if (u >= kEscapeFirst && u <= kEscapeLast) out += escaped(u - 0xDC00);
    else if (escapeAt(text, i)) out += escaped('\\');
    else out += text.at(i);
  }
  return out;
}

QByteArray BoxBytes(const QString& text) {
  // Built as a path's text (a byte of an escape at or above 0x80 as
  // PathText's mark of it), then turned into bytes.
  QString path;
  path.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!escapeAt(text, i)) {
      path += text.at(i);
      continue;
    }
    const unsigned byte = text.mid(i + 2, 2).toUInt(nullptr, 16);
    // An ASCII byte becomes its plain character and a higher one the mark PathBytes() is given for
    // it: "\x41" gives "A", "\xE9" gives 0xDCE9.
    path += QChar(char16_t(byte >= 0x80 ? 0xDC00 + byte : byte));
    // Together with the loop's own step this passes the four characters of the escape.
    i += 3;
  }
  return PathBytes(path);
}

bool FilterTakes(const QString& filter, const QByteArray& name) {
  QString patterns = filter;
  // The last parentheses hold the patterns, so "Data (old) (*.KVQ;*.TXT)" yields "*.KVQ;*.TXT".
  // Text without parentheses is taken as patterns throughout, which lets accept() pass on a
  // wildcard as typed.
  const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
  const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
  if (open >= 0 && close > open) patterns = filter.mid(open + 1, close - open - 1);
  static const QRegularExpression kSeparators(QStringLiteral("[ ;]+"));
  const QString shown = BoxText(name);
  const QStringList list = patterns.split(kSeparators, Qt::SkipEmptyParts);
  // A filter with no patterns, such as "All ()", hides nothing.
  if (list.isEmpty()) return true;
  return std::any_of(list.begin(), list.end(), [&](const QString& p) {
    // The pattern must fit the whole shown name, escapes included, in either case: "*.kvq" takes
    // "RUN.KVQ" but not "RUN.KVQ.BAK".
    return QRegularExpression::fromWildcard(p, Qt::CaseInsensitive).match(shown).hasMatch();
  });
}

// ---------------------------------------------------------------------------
// The box

FileBox::FileBox(const FileRequest& r, bool save)
    : QDialog(r.owner),
      save_(save),
      multiple_(!save && r.multiple),
      folderOnly_(!save && !r.multiple && r.mustExist == MustExist::Folder),
      confirmOverwrite_(save && r.confirmOverwrite),
      filters_(everyFileFilters(r.filters)),
      suffix_(r.defaultSuffix) {
  setWindowTitle(!r.title.isEmpty() ? r.title
                 : save             ? QStringLiteral("Save As")
                                    : QStringLiteral("Open"));
  setSizeGripEnabled(true);

  lookIn_ = new QComboBox(this);
  lookIn_->setObjectName(QStringLiteral("lookInCombo"));
  lookIn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* up = new QToolButton(this);
  up->setObjectName(QStringLiteral("toParentButton"));
  up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up->setToolTip(QStringLiteral("Parent Folder"));
  up->setAutoRaise(true);

  model_ = new QStandardItemModel(0, 4, this);
  model_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                     QStringLiteral("Type"), QStringLiteral("Date Modified")});
  view_ = new QTreeView(this);
  view_->setObjectName(QStringLiteral("treeView"));
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(multiple_ ? QAbstractItemView::ExtendedSelection
                                    : QAbstractItemView::SingleSelection);
  // Lets eventFilter() see the keys of the list before the view does.
  view_->installEventFilter(this);
  // The size, type and date columns whole; the name column takes the rest.
  QHeaderView* header = view_->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < model_->columnCount(); ++c)
    header->setSectionResizeMode(c, QHeaderView::ResizeToContents);

  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("fileNameEdit"));
  types_ = new QComboBox(this);
  types_->setObjectName(QStringLiteral("fileTypeCombo"));
  types_->addItems(filters_.isEmpty() ? QStringList{QStringLiteral("All Files (*)")} : filters_);

  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  const QString label = !r.acceptLabel.isEmpty() ? r.acceptLabel
                        : save                   ? QStringLiteral("&Save")
                                                 : QStringLiteral("&Open");
  accept_ = buttons->addButton(label, QDialogButtonBox::AcceptRole);
  accept_->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel);

  auto* grid = new QGridLayout(this);
  auto* lookInLabel = new QLabel(QStringLiteral("Look &in:"), this);
  lookInLabel->setBuddy(lookIn_);
  auto* nameLabel = new QLabel(QStringLiteral("File &name:"), this);
  nameLabel->setBuddy(name_);
  auto* typeLabel = new QLabel(QStringLiteral("Files of &type:"), this);
  typeLabel->setBuddy(types_);
  auto* top = new QHBoxLayout;
  top->addWidget(lookIn_);
  top->addWidget(up);
  grid->addWidget(lookInLabel, 0, 0);
  grid->addLayout(top, 0, 1, 1, 2);
  grid->addWidget(view_, 1, 0, 1, 3);
  grid->addWidget(nameLabel, 2, 0);
  grid->addWidget(name_, 2, 1);
  grid->addWidget(typeLabel, 3, 0);
  grid->addWidget(types_, 3, 1);
  grid->addWidget(buttons, 2, 2, 2, 1);

  connect(buttons, &QDialogButtonBox::accepted, this, &FileBox::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &FileBox::reject);
  // The activated signal comes from the user's choice only, so refilling the combo in fillLookIn()
  // does not lead back here. Each entry carries its path's bytes as data.
  connect(lookIn_, &QComboBox::activated, this, [this](int index) {
    folder_ = lookIn_->itemData(index).toByteArray();
    list();
  });
  connect(up, &QToolButton::clicked, this, [this] {
    folder_ = parentOf(folder_);
    list();
  });
  connect(view_, &QTreeView::activated, this,
          [this](const QModelIndex& index) { activated(index.row()); });
  // Must follow setModel(), which gives the view the selection model connected here.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &FileBox::takeSelection);
  connect(name_, &QLineEdit::textChanged, this,
          [this](const QString& text) { accept_->setEnabled(!text.isEmpty()); });
  connect(types_, &QComboBox::currentIndexChanged, this, [this] {
    // A typed wildcard outranks the chosen type in list(), so it has to go before the new type can
    // show.
    pattern_.clear();
    list();
  });

  // The field starts empty and has sent no textChanged yet, so the button's first state is set by
  // hand.
  accept_->setEnabled(false);
  if (r.filterIndex > 0 && r.filterIndex < filters_.size()) {
    // Without the blocker the change would list a folder before setDirectory() below has set one.
    const QSignalBlocker quiet(types_);
    types_->setCurrentIndex(r.filterIndex);
  }
  // Fills the list for the first time. It comes before selectFile(), which resolves relative names
  // against this folder and looks for the name among its rows.
  setDirectory(r.directory.isEmpty() ? PathText(currentFolder()) : r.directory);
  if (!r.fileName.isEmpty()) selectFile(r.fileName);
  name_->setFocus();
  const QSize hint = sizeHint();
  resize(std::max(hint.width(), 780), std::max(hint.height(), 460));
}

QString FileBox::directory() const { return PathText(folder_); }

void FileBox::setDirectory(const QString& path) {
  QByteArray bytes = PathBytes(path);
  // A relative path counts from the process's working folder, not from the folder now listed.
  if (!bytes.startsWith('/')) bytes = joined(currentFolder(), bytes);
  // Climbing by parentOf() needs a path free of ".." steps. If only "/data" exists, "/data/old/x"
  // ends at "/data"; at worst the loop stops at the root.
  bytes = cleaned(bytes);
  while (bytes != "/" && !isFolder(bytes)) bytes = parentOf(bytes);
  folder_ = bytes;
  list();
}

void FileBox::selectNameFilter(const QString& filter) {
  const int index = static_cast<int>(filters_.indexOf(filter));
  // A filter that is not in the list leaves the present choice alone.
  if (index >= 0) types_->setCurrentIndex(index);
}

QString FileBox::selectedNameFilter() const { return filters_.value(types_->currentIndex()); }

int FileBox::selectedFilterIndex() const {
  // The combo's index is -1 when nothing is chosen; callers get 0 then.
  return filters_.isEmpty() ? 0 : std::max(0, types_->currentIndex());
}

void FileBox::selectFile(const QString& path) {
  QByteArray name = PathBytes(path);
  const qsizetype slash = name.lastIndexOf('/');
  if (slash >= 0) {
    // With "/data" listed, "sub/a.KVQ" looks for "/data/sub". If that is a folder the box moves
    // there and keeps "a.KVQ"; if not, the field shows the path as given.
    const QByteArray where = name.startsWith('/') ? parentOf(name) : joined(folder_, name.left(slash));
    if (isFolder(where)) {
      setDirectory(PathText(where));
      name = nameOf(name);
    }
  }
  name_->setText(BoxText(name));
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->item(row)->data(kBytesRole).toByteArray() == name) {
      // The field already holds the name, so takeSelection() need not answer this selection.
      const QSignalBlocker quiet(view_->selectionModel());
      view_->setCurrentIndex(model_->index(row, 0));
      break;
    }
  }
}

QStringList FileBox::selectedFiles() const {
  // Once accepted the answer is fixed; until then it is worked out afresh from the field, with no
  // check that the files exist.
  if (accepted_) return taken_;
  QStringList files;
  for (const QByteArray& path : named()) files << PathText(path);
  return files;
}

QStringList FileBox::listedNames() const {
  QStringList names;
  for (int row = 0; row < model_->rowCount(); ++row) names << model_->item(row)->text();
  return names;
}

void FileBox::list() {
  // Removes the rows but keeps the column headings, which clear() would drop too.
  model_->removeRows(0, model_->rowCount());
  const QString filter = !pattern_.isEmpty() ? pattern_ : selectedNameFilter();
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  const QLocale locale;
  for (const FolderEntry& entry : ListFolder(folder_)) {
    // Folders pass whatever the filter, so that the user can still move through them.
    if (!entry.folder && !filter.isEmpty() && !FilterTakes(filter, entry.name)) continue;
    auto* name = new QStandardItem(entry.folder ? folderIcon : fileIcon, BoxText(entry.name));
    name->setData(entry.name, kBytesRole);
    name->setData(entry.folder, kFolderRole);
    if (notUtf8(entry.name))
      name->setToolTip(QStringLiteral("This name is not UTF-8: each \\xHH is one byte of it."));
    auto* size = new QStandardItem(entry.folder ? QString() : sizeText(entry.size));
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* type = new QStandardItem(typeText(entry));
    auto* date = new QStandardItem(locale.toString(entry.modified, QLocale::ShortFormat));
    model_->appendRow({name, size, type, date});
  }
  fillLookIn();
}

void FileBox::fillLookIn() {
  const QSignalBlocker quiet(lookIn_);
  lookIn_->clear();
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  // Lists the folder and then each parent: "/a/b", "/a", "/". The loop ends because folder_ is
  // absolute and parentOf() reaches "/".
  for (QByteArray path = folder_;; path = parentOf(path)) {
    lookIn_->addItem(folderIcon, BoxText(path), path);
    if (path == "/") break;
  }
  lookIn_->setCurrentIndex(0);
}

void FileBox::takeSelection() {
  QStringList names;
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    const QStandardItem* item = model_->item(index.row());
    if (!item->data(kFolderRole).toBool()) names << item->text();
  }
  // Selecting only folders, or nothing, keeps what the field holds, such as a name typed for
  // saving.
  if (names.isEmpty()) return;
  if (names.size() == 1) {
    name_->setText(names.front());
    return;
  }
  // Quotes keep names with blanks apart, giving "a.KVQ" "b 2.KVQ" for named() to split again. A
  // single name goes in without them, since named() then takes the whole text.
  for (QString& n : names) n = QLatin1Char('"') + n + QLatin1Char('"');
  name_->setText(names.join(QLatin1Char(' ')));
}

void FileBox::activated(int row) {
  const QStandardItem* item = model_->item(row);
  if (!item) return;
  if (!item->data(kFolderRole).toBool()) {
    // accept() works from the name field and not from this row; it relies on takeSelection()
    // having written the name there.
    accept();
    return;
  }
  folder_ = joined(folder_, item->data(kBytesRole).toByteArray());
  list();
}

std::vector<QByteArray> FileBox::named() const {
  const QString text = name_->text();
  // Quotes have a meaning only where several files may be chosen; elsewhere they are part of the
  // name. Any text that is not empty yields at least one path, which accept() counts on when it
  // uses the first.
  QStringList names = multiple_ ? quotedNames(text) : QStringList();
  if (names.isEmpty() && !text.isEmpty()) names << text;
  std::vector<QByteArray> paths;
  for (const QString& n : names) {
    const QByteArray bytes = BoxBytes(n);
    // Relative names belong to the folder on show. With suffix "KVQ", "run1" saved in "/data"
    // becomes "/data/run1.KVQ", while "run.1" already has a dot and stays.
    QByteArray path = cleaned(bytes.startsWith('/') ? bytes : joined(folder_, bytes));
    // A name without an extension gets the default one, unless it names a
    // folder or (to open) a file that is there.
    if (!suffix_.isEmpty() && !nameOf(path).contains('.') && !isFolder(path) &&
        (save_ || !isFile(path)))
      path += '.' + suffix_.toUtf8();
    paths.push_back(path);
  }
  return paths;
}

bool FileBox::isFolder(const QByteArray& path) const {
  struct stat st {};
  // stat follows links, so a link to a folder is a folder; a path that cannot be examined is not
  // one.
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileBox::isFile(const QByteArray& path) const {
  struct stat st {};
  // Whatever exists and is not a folder counts, devices and pipes included; a broken link does
  // not.
  return ::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void FileBox::refuse(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }

void FileBox::accept() {
  const QString text = name_->text();
  if (text.isEmpty()) return;
  std::vector<QByteArray> paths = named();
  // A wildcard lists the names it takes, unless a name of the folder is
  // that very text.
  const bool wildcard = paths.size() == 1 && !text.contains(QLatin1Char('/')) &&
                        (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')));
  if (wildcard && !isFile(paths.front())) {
    // Stays in force while the user moves between folders, until another file type is chosen.
    pattern_ = text;
    list();
    return;
  }
  // A folder's name lists that folder.
  if (paths.size() == 1 && isFolder(paths.front())) {
    folder_ = paths.front();
    // Emptying the field also disables the accept button, through textChanged.
    name_->clear();
    list();
    return;
  }
  for (const QByteArray& path : paths) {
    // Opening needs the file itself unless the request asked only for its folder. The first name
    // that fails refuses the whole choice, and the box stays open with nothing taken.
    if (!save_ && !folderOnly_ && !isFile(path)) {
      refuse(QStringLiteral("%1\nThe file does not exist.\nCheck the name and try again.")
                 .arg(BoxText(path)));
      return;
    }
    if ((save_ || folderOnly_) && !isFolder(parentOf(path))) {
      refuse(QStringLiteral("%1\nThe folder does not exist.\nCheck the name and try again.")
                 .arg(BoxText(path)));
      return;
    }
  }
  // Looking at the first path is enough, because a saving box never has multiple_ set and so
  // named() gives one. No is the default button, so a stray Enter keeps the existing file.
  if (confirmOverwrite_ && PathExists(PathText(paths.front())) &&
      QMessageBox::warning(this, windowTitle(),
                           QStringLiteral("%1 already exists.\nDo you want to replace it?")
                               .arg(BoxText(paths.front())),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // The result is stored before QDialog::accept(), whose signals may lead a listener to call
  // selectedFiles().
  taken_.clear();
  for (const QByteArray& path : paths) taken_ << PathText(path);
  accepted_ = true;
  QDialog::accept();
}

bool FileBox::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the list opens the folder or takes the file of the current
  // row; it does not also press the box's default button.
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // With no current row the key goes on to the base class and is handled as usual.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && view_->currentIndex().isValid()) {
      activated(view_->currentIndex().row());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kvq::platform
