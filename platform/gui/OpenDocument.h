#pragma once

// The one entry through which the program hands a file to the desktop to open in the user's own
// program for it (a report page in the browser). Every request passes through a replaceable
// handler: by default QDesktopServices, in tests a TOpenDocumentRecorder that keeps the paths
// and opens nothing. GUI thread only.

#include <filesystem>
#include <functional>
#include <vector>

// True when the request was handed on (the desktop took it; whether a program then shows the
// file is the desktop's business).
using TOpenDocumentHandler = std::function<bool(const std::filesystem::path& path)>;

// Asks the installed handler to open path.
bool OpenDocument(const std::filesystem::path& path);
// Replaces the handler and returns the previous one; an empty function restores the default.
TOpenDocumentHandler SetOpenDocumentHandler(TOpenDocumentHandler handler);
// The default handler: QDesktopServices::openUrl with path as a local file URL (made absolute).
bool OpenWithDesktop(const std::filesystem::path& path);

// While one exists it is the handler: each request is recorded and answered with Answer. The
// previous handler comes back when it is destroyed. GUI thread only.
class TOpenDocumentRecorder {
 public:
  TOpenDocumentRecorder();
  ~TOpenDocumentRecorder();
  TOpenDocumentRecorder(const TOpenDocumentRecorder&) = delete;
  TOpenDocumentRecorder& operator=(const TOpenDocumentRecorder&) = delete;

  // What each request answers: handed on or not.
  bool Answer = true;
  const std::vector<std::filesystem::path>& Opened() const { return opened_; }

 private:
  std::vector<std::filesystem::path> opened_;
  TOpenDocumentHandler previous_;
};
