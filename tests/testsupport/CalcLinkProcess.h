#pragma once

// TCalcLinkProcess: tools/calc-link serving Calc documents for a test from a headless office of
// its own, started and ended as the list server is (TListServerProcess). Its socket lies in the
// link-service folder of the test's environment, so a test points XDG_RUNTIME_DIR at a folder of
// its own first. Where Debian's python3-uno or soffice is missing, Unavailable() says so and the
// test skips. One thread uses an object.

#include <QProcess>
#include <memory>
#include <string>
#include <vector>

#include "tests/testsupport/ListServerProcess.h"

class TCalcLinkProcess : public TListServerProcess {
 public:
  // A fresh office profile's first start takes minutes on a loaded machine.
  static constexpr TMs kOfficeStartTimeout{400000};
  static constexpr TMs kOfficeStopTimeout{60000};

  // Serves files (Calc documents) as service; advised items are also read every pollMs.
  explicit TCalcLinkProcess(const std::vector<std::string>& files, int pollMs = 1000,
                            const std::string& service = "excel");
  ~TCalcLinkProcess();

  // Why calc-link cannot run here (python3-uno or soffice missing), or empty.
  static std::string Unavailable();
  // The office's UNO pipe.
  const std::string& Pipe() const { return pipe_; }
  // Starts setting a cell (rows and columns from 1) of the first sheet of the document titled
  // topic to value, as a user typing in Calc; the caller waits for the process to finish.
  std::unique_ptr<QProcess> StartSetCell(const std::string& topic, int row, int col,
                                         double value) const;

  static std::string PythonPath();
  static std::string ScriptPath();

 private:
  TCalcLinkProcess(const std::string& pipe, const std::vector<std::string>& files, int pollMs,
                   const std::string& service);
  std::string pipe_;
};
