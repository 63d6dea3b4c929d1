// The main window's spreadsheet link and local snapshot commands.
#include <QFileDialog>
#include <filesystem>

#include "backoffice/links/ExcelLinkFm.h"
#include "broker/LocalSnapshots.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"
#include "platform/Paths.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

namespace {

// Where the snapshots of every run are kept.
constexpr const char* kSnapshotsPath = "c:\\DLists";

std::string ChosenFile(QFileDialog& dialog) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first().toStdString();
}

}  // namespace

// The log writes "Exception in E1Click  " and the message: two blanks.
void TTraderScreen::E1Click() {
  LoggingToClient("E1Click ", [] { TExcelLink::ShowExcelLink(); });
}

void TTraderScreen::SaveLocally1Click() {
  LoggingToClient("SaveLocally1Click", [&] {
    BC->SaveLocally = !BC->SaveLocally;
    SaveLocally1->setCheckable(true);
    SaveLocally1->setChecked(BC->SaveLocally);
    if (!BC->SaveLocally) return;
    try {
      const std::filesystem::path snapshots = MapWindowsPath(kSnapshotsPath);
      CreateSnapshotFolder(snapshots);
      // Every run's snapshots lie below it: one made open by an earlier version is closed now.
      std::error_code error;
      std::filesystem::permissions(snapshots, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      if (error) {
        throw Exception("Cannot make folder " + snapshots.string() +
                        " private: " + error.message());
      }
      BC->LocalRoot = NewSnapshotRoot(Now());
      CreateSnapshotFolder(BC->LocalRoot);
    } catch (const std::exception&) {
      // Without its folder nothing would be kept: the switch goes off again.
      BC->SaveLocally = false;
      SaveLocally1->setChecked(false);
      throw;
    }
    BC->DumpAllDListsToDisk();
  });
}

void TTraderScreen::LoadFromLocal1Click() {
  LoggingToClient("LoadFromLocal1Click", [&] {
    if (BC->SaveLocally) return;
    QFileDialog picker(this, "Select A directory to read from",
                       QString::fromStdString(MapWindowsPath(kSnapshotsPath).string()));
    picker.setObjectName("LoadFromLocalPicker");
    picker.setFileMode(QFileDialog::Directory);
    picker.setOption(QFileDialog::ShowDirsOnly);
    const std::string folder = ChosenFile(picker);
    if (!folder.empty()) BC->LoadFromLocal(folder);
  });
}

void TTraderScreen::SyncToDatabase1Click() {
  LoggingToClient("SyncToDatabase1Click", [&] {
    BC->SyncToDatabase = !BC->SyncToDatabase;
    SyncToDatabase1->setCheckable(true);
    SyncToDatabase1->setChecked(BC->SyncToDatabase);
    if (!BC->SyncToDatabase) {
      BC->SetDatabase("");
      return;
    }
    QFileDialog picker(this, "Open");
    picker.setObjectName("SyncToDatabasePicker");
    picker.setFileMode(QFileDialog::ExistingFile);
    picker.setNameFilters({"SQLite database files (*.db *.sqlite *.sqlite3)", "All files (*)"});
    const std::string file = ChosenFile(picker);
    if (file.empty()) {
      // Nothing is open: a tick would say the changes go to a database that is not there.
      BC->SyncToDatabase = false;
      SyncToDatabase1->setChecked(false);
      return;
    }
    // A file that does not open goes off again with the error said, not only logged.
    ShowingErrors([&] {
      try {
        BC->SetDatabase(file);
      } catch (const std::exception&) {
        BC->SyncToDatabase = false;
        SyncToDatabase1->setChecked(false);
        throw;
      }
    });
  });
}
