/*
 * Runs the calc-link script under Python as a child process, with an office on a UNO pipe of its
 * own, and lets a test change cells behind the link's back. The constructor picks the pipe name
 * and hands the command line to TListServerProcess; the destructor stops the process and checks
 * its exit code. StartSetCell reaches the same office through the stored pipe name, from a second
 * Python process.
 */
#include "tests/testsupport/CalcLinkProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QStandardPaths>
#include <atomic>

namespace {

// The process id keeps test programs running side by side apart, the atomic counter the objects
// within one: process 4120 gets vantric_test_4120_1, then vantric_test_4120_2.
std::string NewPipeName() {
  static std::atomic<int> next{0};
  return "vantric_test_" + std::to_string(::getpid()) + "_" + std::to_string(++next);
}

std::vector<std::string> Arguments(const std::string& pipe, int pollMs,
                                   const std::vector<std::string>& files,
                                   const std::string& service) {
  std::vector<std::string> args = {TCalcLinkProcess::ScriptPath(),
                                   "--start-office",
                                   "--pipe",
                                   pipe,
                                   "--poll-ms",
                                   std::to_string(pollMs),
                                   "--service",
                                   service};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

}  // namespace

TCalcLinkProcess::TCalcLinkProcess(const std::vector<std::string>& files, int pollMs,
                                   const std::string& service)
    : TCalcLinkProcess(NewPipeName(), files, pollMs, service) {}

// The base is built before pipe_, so the arguments must come from the parameter pipe; reading the
// member there would use an unconstructed string.
TCalcLinkProcess::TCalcLinkProcess(const std::string& pipe, const std::vector<std::string>& files,
                                   int pollMs, const std::string& service)
    : TListServerProcess(PythonPath(), Arguments(pipe, pollMs, files, service),
                         kOfficeStartTimeout, false),
      pipe_(pipe) {}

TCalcLinkProcess::~TCalcLinkProcess() {
  // Ending the office takes longer than a server's stop.
  const int code = Stop(SIGTERM, kOfficeStopTimeout);
  if (code != 0) ADD_FAILURE() << "calc-link ended with exit code " << code;
}

std::string TCalcLinkProcess::PythonPath() { return "/usr/bin/python3"; }

std::string TCalcLinkProcess::ScriptPath() {
  return std::string(VANTRIC_SOURCE_DIR) + "/tools/calc-link/calc_link.py";
}

std::string TCalcLinkProcess::Unavailable() {
  if (QStandardPaths::findExecutable("soffice").isEmpty()) {
    return "soffice is missing (Debian's libreoffice-calc-nogui; scripts/setup installs it)";
  }
  QProcess probe;
  probe.start(QString::fromStdString(PythonPath()), {"-c", "import uno"});
  // A probe that cannot start or exceeds 30 seconds counts as missing too; the exit code means
  // something only after a normal exit.
  if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
      probe.exitCode() != 0) {
    return "python3-uno is missing (Debian's python3-uno; scripts/setup installs it)";
  }
  return {};
}

std::unique_ptr<QProcess> TCalcLinkProcess::StartSetCell(const std::string& topic, int row, int col,
                                                         double value) const {
  // With -c, sys.argv[0] is "-c", so the folder is argv[1] and the value argv[6].
  // getCellByPosition takes the column first and counts from 0: row 3, column 2 becomes (1, 2).
  // Exit code 1 means no document matched topic.
  const std::string script =
      "import sys\n"
      "sys.dont_write_bytecode = True\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import calc_link\n"
      "office = calc_link.Office(sys.argv[2])\n"
      "for doc in office.documents():\n"
      "    if calc_link.Document(doc, False).matches(sys.argv[3]):\n"
      "        doc.getSheets().getByIndex(0).getCellByPosition(int(sys.argv[5]) - 1,\n"
      "            int(sys.argv[4]) - 1).setValue(float(sys.argv[6]))\n"
      "        sys.exit(0)\n"
      "sys.exit(1)\n";
  auto process = std::make_unique<QProcess>();
  const std::string folder = std::string(VANTRIC_SOURCE_DIR) + "/tools/calc-link";
  // Seventeen significant digits bring any finite double back unchanged through text.
  process->start(QString::fromStdString(PythonPath()),
                 {"-c", QString::fromStdString(script), QString::fromStdString(folder),
                  QString::fromStdString(pipe_), QString::fromStdString(topic),
                  QString::number(row), QString::number(col), QString::number(value, 'g', 17)});
  return process;
}
