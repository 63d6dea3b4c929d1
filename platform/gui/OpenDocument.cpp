/*
 * Routes each request to open a file through one static handler, where an empty one means the
 * desktop. TOpenDocumentRecorder swaps itself in and later puts the saved handler back, so nested
 * recorders must end in reverse order of creation.
 */
#include "platform/gui/OpenDocument.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <system_error>
#include <utility>

namespace {

TOpenDocumentHandler& Handler() {
  static TOpenDocumentHandler handler;
  return handler;
}

}  // namespace

bool OpenDocument(const std::filesystem::path& path) {
  // A copy: a handler may replace itself while it runs.
  const TOpenDocumentHandler handler = Handler();
  return handler ? handler(path) : OpenWithDesktop(path);
}

TOpenDocumentHandler SetOpenDocumentHandler(TOpenDocumentHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

bool OpenWithDesktop(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(absolute.string())));
}

TOpenDocumentRecorder::TOpenDocumentRecorder() {
  // The handler keeps this object's address and reads Answer at each request, so a test may change
  // it in between.
  previous_ = SetOpenDocumentHandler([this](const std::filesystem::path& path) {
    opened_.push_back(path);
    return Answer;
  });
}

TOpenDocumentRecorder::~TOpenDocumentRecorder() { SetOpenDocumentHandler(std::move(previous_)); }
