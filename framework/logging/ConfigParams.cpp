/*
 * Loads two small text files into lists of lines, falling back to built-in lists, and answers key
 * lookups by scanning those lines afresh at each call. A file passes through ReadTextFile and
 * SplitLines once, in the constructor; after that Value and ReadBoolean work on the stored lines
 * through FindConfigValue and StrToBoolean. The process-wide object sits behind a mutex that
 * guards its creation and its removal, but not the reads made through the reference handed out.
 */
#include "framework/logging/ConfigParams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/Paths.h"

namespace {

// Closes a descriptor on every way out of a read.
struct TFdCloser {
  int fd;
  // The closer is made only after open has succeeded, so close never gets a negative descriptor
  // here.
  ~TFdCloser() { close(fd); }
};

// The whole file, or nothing when it does not exist.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path) {
  const std::string name = path.string();
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file selects the built-in text. One that exists but can't be opened, for
    // instance for lack of permission, raises instead, so its settings are never silently replaced
    // by the built-in ones.
    if (errno == ENOENT) return std::nullopt;
    throw Exception("Cannot open file \"" + name + "\". " + ErrnoText(errno));
  }
  const TFdCloser closer{fd};
  struct stat info;
  if (fstat(fd, &info) != 0) {
    throw Exception("Cannot open file \"" + name + "\". " + ErrnoText(errno));
  }
  // Opening a directory for reading succeeds, so it has to be turned away here, with the system's
  // text for EISDIR. Other things that are not regular files get the text for EINVAL.
  if (!S_ISREG(info.st_mode)) {
    throw Exception("Cannot open file \"" + name + "\". " +
                    ErrnoText(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before any byte came; nothing is lost by trying again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("Cannot read file \"" + name + "\". " + ErrnoText(errno));
    if (n == 0) break;
    // The size is checked as the bytes arrive: the file may grow after fstat.
    if (text.size() + static_cast<size_t>(n) > TConfigParams::kMaxFileBytes) {
      // A file of exactly 1048576 bytes passes and one byte more raises. Because the test comes
      // before the append, text never grows beyond the limit.
      throw Exception("File \"" + name + "\" is larger than " +
                      std::to_string(TConfigParams::kMaxFileBytes) + " bytes");
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

std::vector<std::string> LinesOrBuiltIn(const std::filesystem::path& path,
                                        const std::vector<std::string>& builtIn) {
  const std::optional<std::string> text = ReadTextFile(path);
  // An existing but empty file yields no lines at all, not the built-in ones: absence and
  // emptiness are told apart by the optional, not by the text.
  return text ? SplitLines(*text) : builtIn;
}

struct TGlobalConfig {
  std::mutex lock;  // guards params
  std::unique_ptr<TConfigParams> params;
};

TGlobalConfig& GlobalConfig() {
  // A local static is initialised once even when several threads arrive together, and at first
  // use, so callers don't depend on the order in which global objects are set up.
  static TGlobalConfig global;
  return global;
}

}  // namespace

TConfigParams::TConfigParams() : TConfigParams(ConfigFolder()) {}

// The two files are independent: one may come from the folder while the other is built in. The
// properties file is read first, following the order of the members, and an error in either one
// leaves no object behind.
TConfigParams::TConfigParams(const std::filesystem::path& folder)
    : logProperties_(LinesOrBuiltIn(folder / kLogPropertiesFileName, BuiltInLogProperties())),
      configLines_(LinesOrBuiltIn(folder / kConfigFileName, BuiltInConfigLines())) {}

std::optional<std::string> TConfigParams::Value(std::string_view key) const {
  return FindConfigValue(configLines_, key);
}

bool TConfigParams::ReadBoolean(std::string_view key, bool defaultValue) const {
  const std::optional<std::string> value = Value(key);
  if (!value) return defaultValue;
  // A missing key and an unreadable value end alike: "UseCompression=off" gives the default, true,
  // whereas "UseCompression=0" gives false. The default for UseSecureSSL matters only when a
  // Config.Ini exists, since the built-in lines set that key to True.
  return StrToBoolean(*value).value_or(defaultValue);
}

const TConfigParams& ConfigParams() {
  TGlobalConfig& global = GlobalConfig();
  std::lock_guard<std::mutex> guard(global.lock);
  // If the constructor raises, params stays empty and the guard releases the lock, so the next
  // call tries the files again.
  if (!global.params) global.params = std::make_unique<TConfigParams>();
  return *global.params;
}

void ResetConfigParams() {
  TGlobalConfig& global = GlobalConfig();
  // The lock protects the pointer only. A thread still using a reference from ConfigParams() is
  // not held off, so this may run only when no such reference is in use.
  std::lock_guard<std::mutex> guard(global.lock);
  global.params.reset();
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The condition fails when start reaches the end, which is why a final line break adds nothing
  // and an empty text gives an empty list.
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    // Two breaks in a row make end equal start and store an empty line, so blank lines are kept:
    // "a\r\n\r\nb" becomes "a", "" and "b".
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add a
    // blank line. The length is tested before text[start] is read, as the CR may be the last
    // character.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::optional<std::string> FindConfigValue(const std::vector<std::string>& lines,
                                           std::string_view key) {
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The name is compared untrimmed, so a space before the "=" prevents a match. A leading ";"
    // counts as part of the name too, which keeps a commented-out "ConnectionString" line from
    // being found under the plain key.
    if (CompareText(std::string_view(line).substr(0, equals), key) == 0) {
      // Only the first "=" separates, so a value may contain more of them:
      // "ConnectionString=Provider=X" yields "Provider=X".
      return line.substr(equals + 1);
    }
  }
  return std::nullopt;
}

std::optional<bool> StrToBoolean(std::string_view text) {
  // Number tells whether the text was a number at all, and NonZero gives the answer. Testing
  // Number keeps "0" a definite false instead of letting it fall through to no answer.
  if (const TDecimalRead decimal = ReadDecimal(text); decimal.Number) return decimal.NonZero;
  if (CompareText(text, "True") == 0) return true;
  if (CompareText(text, "False") == 0) return false;
  return std::nullopt;
}

// The long connection entries are adjacent literals without a comma between them, which join into
// one line; a comma added there would split the entry in two.
const std::vector<std::string>& BuiltInConfigLines() {
  // Only UseSecureSSL is read from this text; the rest describes a local server, an upstream
  // link, companion programs and a database that the client never uses. The names, folders and
  // passwords in it are placeholders, not real accounts.
  static const std::vector<std::string> kLines = {
      "[LocalServerInfo]",
      "LocalServerPort=52002",
      "IgnorePasswords=True",
      "UseSecureSSL=True",
      "",
      "[UpstreamClient]",
      "ConnectUpstreamClient=0",
      "UpstreamPrimaryHostName=127.0.0.1",
      "UpstreamPrimaryPortNumber=52002",
      "UpstreamSecondaryHostName=127.0.0.1",
      "UpstreamSecondaryPortNumber=52002",
      "",
      "[BrokerServer]",
      "BSExeName=",
      "BSExePath=",
      "BSWaitForCompletion=",
      "BSNeedToChangeDir=",
      "BSParams=",
      "",
      "[MDP]",
      "MDPExeName=MDPServer.exe",
      "MDPExePath=.\\MDP\\",
      "MDPWaitForCompletion=True",
      "MDPNeedToChangeDir=True",
      "MDPParams=localhost admin not-a-password",
      "",
      "[DBDaemon]",
      "DBDExeName=DBDaemon.exe",
      "DBDExePath=.\\DBDaemon\\",
      "DBDWaitForCompletion=False",
      "DBDNeedToChangeDir=True",
      "DBDParams=/UI",
      "",
      "[Connection]",
      "ConnectionString=Provider=SQLOLEDB.1;Password=not-a-password;Persist Security Info=True;"
      "User ID=vantric;Initial Catalog=Vantric;Data Source=(local)",
      ";ConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=.\\Vantric.mdb;"
      "Persist Security Info=False",
      "Prefix=[",
      "Suffix=]",
      "DBType=ACCESS",
      "DefaultStrLength=100",
      "SyncRecordRetrieval=slActive",
  };
  // The list lives until the program ends, and LinesOrBuiltIn returns a copy, so each
  // TConfigParams owns its lines.
  return kLines;
}

const std::vector<std::string>& BuiltInLogProperties() {
  // A properties text for a logging framework that this program does not contain; it is kept
  // only so that the configuration holds the same lines with or without the file. The mail
  // settings name no real host or mailbox.
  static const std::vector<std::string> kLines = {
      "# Logging properties",
      "",
      "# Global settings",
      "log4d.debug=TRUE",
      "log4d.disable=DEBUG",
      "log4d.disableOverride=TRUE",
      "log4d.categoryFactory=TLogDefaultCategoryFactory",
      "log4d.rootCategory=DEBUG,ODS",
      "",
      "# Categories",
      "log4d.category.general=DEBUG,FileLogger,DListLogger",
      "log4d.category.connectivity=DEBUG,FileLogger,DListLogger",
      "log4d.category.dlists=DEBUG,FileLogger,DListLogger",
      "log4d.category.systemmessages=DEBUG,FileLogger,DListLogger",
      "log4d.category.custommessages=DEBUG,FileLogger,DListLogger",
      "log4d.category.unhandledexceptions=ERROR,FileLogger,DListLogger",
      "",
      "# Debugger output",
      "log4d.appender.ODS=TLogODSAppender",
      "log4d.appender.ODS.layout=TLogSimpleLayout",
      "",
      "# Log file",
      "log4d.appender.FileLogger=TLogFileAppender",
      "log4d.appender.FileLogger.append=TRUE",
      "log4d.appender.FileLogger.fileName=.\\Logs\\Logger.log",
      "log4d.appender.FileLogger.loglineslimit=5000",
      "log4d.appender.FileLogger.errorHandler=TLogOnlyOnceErrorHandler",
      "log4d.appender.FileLogger.layout=TLogPatternLayout",
      "log4d.appender.FileLogger.layout.pattern=%d %10r [%t] %p %-25c %x - %m %n",
      "log4d.appender.FileLogger.layout.dateFormat=mm/dd/yyyy hh:nn:ss:zzz",
      "",
      "# E-mail",
      "log4d.appender.Email=TLogIndySMTPAppender",
      "log4d.appender.Email.bufferSize=10",
      "log4d.appender.Email.port=25",
      "log4d.appender.Email.layout=TLogPatternLayout",
      "log4d.appender.Email.layout.pattern=%r [%t] %p %c %x - %m%n",
      "log4d.appender.Email.from=vantric-log@example.invalid",
      "log4d.appender.Email.to=vantric-support@example.invalid",
      "log4d.appender.Email.host=mail.invalid",
      "log4d.appender.Email.userName=test-mailbox",
      "log4d.appender.Email.password=not-a-password",
      "log4d.appender.Email.subject=Vantric log messages",
      "",
      "# Global event log",
      "log4d.appender.DListLogger=TLogISGlobalEventLogAppender",
      "log4d.appender.DListLogger.isserver=FALSE",
      "log4d.appender.DListLogger.exception=TRUE",
      "log4d.appender.DListLogger.layout=TLogSimpleLayout",
      "",
      "# Renderers",
      "#log4d.renderer.TObject=TLogObjectRenderer",
  };
  // Comment and blank entries are ordinary elements here, just as SplitLines would keep them when
  // reading a file.
  return kLines;
}
