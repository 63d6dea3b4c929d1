#include "trader/TraderClientFm.h"

// The tab commands of a trader window, its copy and its report.

#include <QSignalBlocker>
#include <QTabBar>

#include "broker/BrokerAppClient.h"
#include "platform/WinText.h"

// ---- Tabs --------------------------------------------------------------------------------------

void TTraderClientForm::AddTab(std::unique_ptr<TClientTabSettings> settings) {
  Guarded("AddTab", [&] {
    if (!settings) return;
    TClientTabSettings* record = settings.get();
    tabs_.push_back(std::move(settings));
    {
      const QSignalBlocker block(TabControl1);
      TabControl1->addTab(FromCp1252(record->Name));
      TabControl1->setCurrentIndex(TabControl1->count() - 1);
    }
    TabSettings = record;
    SizeTheGrid();
    FillGrid(true);
  });
}

void TTraderClientForm::DeleteAllTabs() {
  Guarded("DeleteAllTabs", [&] {
    TabSettings = nullptr;
    const QSignalBlocker block(TabControl1);
    while (TabControl1->count() > 0) TabControl1->removeTab(TabControl1->count() - 1);
    tabs_.clear();
  });
}

int TTraderClientForm::GetTabCount() { return static_cast<int>(tabs_.size()); }

TClientTabSettings* TTraderClientForm::GetClientTabSettings(int index) {
  if (index < 0 || index >= static_cast<int>(tabs_.size())) return nullptr;
  return tabs_[static_cast<size_t>(index)].get();
}

void TTraderClientForm::SetTabSettings(const std::vector<const TClientTabSettings*>&) {}
void TTraderClientForm::AddTab1Click() {}
void TTraderClientForm::RenameTab1Click() {}
void TTraderClientForm::DeleteTab1Click() {}
void TTraderClientForm::MoveLeft1Click() {}
void TTraderClientForm::MoveRight1Click() {}
void TTraderClientForm::NewWindow1Click() {}


// ---- Copy and report ---------------------------------------------------------------------------

void TTraderClientForm::Copy1Click(bool) {}
void TTraderClientForm::EditandCopyAllClick() {}
void TTraderClientForm::Report1Click() {}
void TTraderClientForm::Image1MouseUp() {}

std::string FormatPrice6(const std::string&, const std::string&) { return std::string(6, ' '); }
