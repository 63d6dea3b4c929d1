// A double click on a security's name in the trader grid opens the instrument editor on that
// security, straight into its asset dialog, for a broker administrator only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "backoffice/instruments/AddInstrumentAssetFm.h"
#include "backoffice/instruments/InstrumentEditorFm.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/trader/traderwindow/TraderWindowFixture.h"

namespace {

// Sends real mouse events to the grid and watches which dialogs come up, once for each kind of
// user. Each row replaces the user's record, double-clicks the name of the same security and
// compares two flags set by the dialog handlers. The asset dialog comes first; its handler
// registers the one for the editor below it and then rejects, so that the editor gets its turn and
// is closed too. The handlers must be in place before the click, since a modal dialog blocks it.
class TraderGridInstrumentEditor : public TraderWindow {
 protected:
  void DoubleClick(TGridCellPos pos) {
    const QRect rect = window_->sg->visualRect(window_->sg->model()->index(pos.Row, pos.Col));
    // A double click reaches a widget as press, release and then the double-click event, so an
    // ordinary click is sent first.
    QTest::mouseClick(window_->sg->viewport(), Qt::LeftButton, {}, rect.center());
    // The double click itself, as the window system reports the second press.
    QMouseEvent twice(QEvent::MouseButtonDblClick, rect.center(),
                      window_->sg->viewport()->mapToGlobal(rect.center()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_->sg->viewport(), &twice);
  }
};

TEST_F(TraderGridInstrumentEditor, ABrokerAdministratorsDoubleClickOnANameOpensTheEditor) {
  // clang-format off
  const struct { const char* name; bool broker; bool admin; TGridCellKind kind; bool opens; } rows[] = {
    {"broker administrator, name", true,  true,  ckName,      true},
    {"broker, not administrator",  true,  false, ckName,      false},
    {"trader",                     false, false, ckName,      false},
  };
  // clang-format on
  TTraderClientForm& window = Open(Tab("All", "-1,-2"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto user = UserRecord(kOwnUser, true, row.broker, kOwnAccount);
    user->CanPerformAdminFunctions = row.admin;
    c_.Updated(*user);
    bool assetOpened = false;
    bool editorOpened = false;
    WhenDialogOpens<TAddInstrumentAsset>(
        [&](TAddInstrumentAsset& dialog) {
          assetOpened = true;
          EXPECT_TRUE(dialog.windowTitle().startsWith("Edit Asset"));
          EXPECT_EQ(dialog.edtLabel->text(), "ACME 5Y");
          WhenDialogOpens<TInstrumentEditorForm>([&](TInstrumentEditorForm& editor) {
            editorOpened = true;
            EXPECT_EQ(editor.TV->currentItem()->text(0), "ACME 5Y");
            editor.reject();
          });
          // Rejecting comes after the inner registration: once this dialog closes, the editor may
          // open at once.
          dialog.reject();
        },
        2000, row.opens);
    DoubleClick(Cell(21, row.kind));
    EXPECT_EQ(assetOpened, row.opens);
    EXPECT_EQ(editorOpened, row.opens);
    window.sgExit();
  }
}

}  // namespace
