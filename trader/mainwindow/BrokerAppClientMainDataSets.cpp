// The main window's data-set tools: the list viewer and the session information.
#include "backoffice/datasets/SessionInformationFm.h"
#include "backoffice/datasets/dlistviewfm.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

void TTraderScreen::SessionInformation1Click() {
  Guarded("SessionInformation1Click", [&] { TSessionInformationForm::Execute(this); });
}

void TTraderScreen::DListViewer1Click() {
  Guarded("DListViewer1Click", [&] {
    // A new viewer per click, owned by this window and only hidden when closed.
    auto* viewer = new TDListViewForm(this);
    viewer->show();
  });
}
