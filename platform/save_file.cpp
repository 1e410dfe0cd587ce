#include "platform/save_file.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

namespace kvq::platform {

bool SaveFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        std::string& error) {
  QSaveFile file(QFile::decodeName(path.c_str()));
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString().toStdString();
    return false;
  }
  const qint64 n = static_cast<qint64>(bytes.size());
  if (file.write(bytes.data(), n) != n) {
    error = file.errorString().toStdString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString().toStdString();
    return false;
  }
  error.clear();
  return true;
}

}  // namespace kvq::platform
