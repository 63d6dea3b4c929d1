#pragma once

// TConnectionSetupForm: edits the six server settings the client reads from the registry when
// it connects (host name, port and connection method of the primary and the backup server).
// Opened from the logon dialog. OK writes all six values, edited or not; Cancel writes nothing.
// A port that is not a number from 1 to 65535 or an empty host name is refused with a message
// and the dialog stays open, so nothing half-written is kept.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <array>
#include <string>
#include <utility>

class TClient;

class TConnectionSetupForm : public QDialog {
  Q_OBJECT

 public:
  explicit TConnectionSetupForm(TClient& client, QWidget* parent = nullptr);

  // Runs the dialog on client's registry key. Always false: nobody reads the answer.
  static bool Execute(TClient& client, QWidget* parent = nullptr);

  // Fills the controls from the registry (missing values are written back with their
  // defaults).
  void LoadSettings();
  // Checks the controls; an empty text when they may be saved, else what is wrong.
  std::string Validate() const;
  // Writes the six values from the controls.
  void SaveSettings();
  // OK: Validate, then SaveSettings and close, or the message and stay.
  void OKBtnClick();

  QTabWidget* PageControl1;
  QLineEdit* PrimaryHostNameEdit;
  QLineEdit* PrimaryHostPortEdit;
  QLineEdit* BackupHostNameEdit;
  QLineEdit* BackupHostPortEdit;
  QComboBox* PrimaryConnectionMethod;
  QComboBox* BackupConnectionMethod;
  QPushButton* AutoConfigurePrimaryBtn;
  QPushButton* AutoConfigureBackupBtn;
  QPlainTextEdit* TestMemo;
  QPushButton* TestPrimaryBtn;
  QPushButton* TestBackupBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 private:
  // One server's controls and the registry values they load from and save to.
  struct THost {
    const char* label;
    const char* nameKey;
    const char* portKey;
    const char* methodKey;
    const char* defaultPort;
    QLineEdit* name;
    QLineEdit* port;
    QComboBox* method;
  };
  // The primary server, then the backup.
  std::array<THost, 2> Hosts() const;

  TClient& client_;
  // The method values read, in Hosts' order, written back when a list has no selection.
  std::array<int, 2> methodRead_{};
  // What Validate answers, and the edit that holds the fault (nullptr when there is none).
  std::pair<std::string, QLineEdit*> Check() const;
};
