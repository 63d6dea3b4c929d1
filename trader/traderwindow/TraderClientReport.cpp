/*
 * Builds the copied text, the edit lines and the HTML report from a tab's data, and opens order
 * history and resubmission. CopyText and ReportLines go through the groups in the tab's
 * GroupIDString and take each group's securities from CollectSecurities, while EditandCopyAllClick
 * reads the rows the grid holds. All three look up live records by id and skip a security that has
 * no market view. History and resubmission run through the ExecuteResubmit hook, so
 * InstallHistoryEntries has to run before either can do anything. Text is put together as
 * Windows-1252 bytes and converted to QString where Qt takes it.
 */
#include "trader/traderwindow/TraderClientFm.h"

// The grid menu of a trader window: "Copy" ("All", "Blotter"), "Edit and Copy All" and "Report",
// and the order history ("History...") and resubmission ("Resubmit") it opens.

#include <QAbstractItemModel>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>

#include "broker/BrokerAppClient.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"
#include "framework/records/XMLParser.h"
#include "framework/text/DateTime.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownDateTime.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/WinText.h"
#include "platform/gui/OpenDocument.h"
#include "trader/orders/ResubmitOrdersFm.h"
#include "trader/traderwindow/MultiLineEditFm.h"

namespace {

// The report's file, in the data folder; a viewer opens it after it is written.
constexpr const char* kReportFile = "tmp.html";
// A last bid or offer this recent is shown bold in the report.
constexpr double kRecentDays = 3;

// The group of a GroupIDString entry (negative: expanded), or nullptr when the list lacks it.
const TInstrumentGroup* GroupOf(TBrokerAppClient& bc, int32_t entry) {
  // The sign is dropped in 64 bits because the lowest 32-bit entry has no positive 32-bit
  // counterpart: -2147483648 becomes 2147483648, which still fits the unsigned group id.
  const int64_t id = entry < 0 ? -static_cast<int64_t>(entry) : entry;
  return id > UINT32_MAX ? nullptr
                         : bc.GetInstrumentGroupDList()->FindElem(static_cast<uint32_t>(id));
}

// A report cell of the last bid or offer: its price and yield, bold when recent.
std::string LastPriceCell(TDateTime date, const std::string& price, const std::string& yield) {
  // TDateTime counts in days, so the difference compares directly with kRecentDays: a price from
  // two and a half days ago is bold, one from exactly three days ago is not. A zero date lies so
  // far back that it never counts as recent.
  const bool recent = Now() - date < kRecentDays;
  std::string cell = "<td nowrap align=\"right\">";
  if (recent) cell += "<b>";
  const std::string p = ShownNumberText(Trim(price));
  const std::string y = ShownNumberText(Trim(yield));
  // With both texts empty the cell gets a non-breaking space, so it is not left without content. A
  // price of 99.5 with a yield of 4.1 gives "99.5  (4.1)"; without a yield the brackets are left
  // out too.
  if (!p.empty() || !y.empty()) {
    cell += HtmlEscape(p);
    if (!y.empty()) cell += "  (" + HtmlEscape(y) + ")";
  } else {
    cell += "&nbsp;";
  }
  if (recent) cell += "</b>";
  return cell + "</td>";
}

// A report cell of the account of the best bid or offer and the date of its last one; a zero
// date is no date and leaves the day out.
std::string AccountCell(TBrokerAppClient& bc, uint32_t accountId, TDateTime date) {
  const TTradingAccount* account = bc.GetTradingAccountDList()->FindElem(accountId);
  if (account == nullptr) return "<td nowrap>&nbsp;</td>";
  std::string cell = "<td nowrap>" + HtmlEscape(account->ShortName);
  if (date != 0) cell += "  " + FormatDateTimeOr("yyyy-mm-dd", date, "??");
  return cell + "</td>";
}

}  // namespace

// ---- Order history and resubmission ------------------------------------------------------------

void TTraderClientForm::InstallHistoryEntries() {
  // Meant to run once for a form: Qt keeps every connection made to a lambda, so a second call
  // would make each click act twice. Passing this as the context object ends the connections
  // together with the form.
  ExecuteResubmit = [](int64_t securityId, QWidget* parent) {
    TResubmitOrdersForm::Execute(securityId, parent);
  };
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
  connect(History1, &QAction::triggered, this, [this] { History1Click(); });
  connect(btnResubmit, &QPushButton::clicked, this, [this] { btnResubmitClick(); });
}

namespace {

// The own user may execute trades.
bool MayExecuteTrades(TBrokerAppClient* bc) {
  // No client, or a client without a local user, counts as not permitted. A true result therefore
  // also proves that bc is not null, which PopupMenu1Popup relies on when it uses bc afterwards.
  const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
  return user != nullptr && user->CanExecuteTrades;
}

}  // namespace

// Runs just before the menu appears. The history entry is hidden first and shown only at the very
// end, so each early return leaves it hidden: no right to trade, no current cell, a cell without a
// security, or a security whose definition is not in the list.
void TTraderClientForm::PopupMenu1Popup() {
  History1->setVisible(false);
  TBrokerAppClient* bc = Client();
  if (!MayExecuteTrades(bc)) return;
  const QModelIndex current = sg->currentIndex();
  const uint32_t securityId =
      current.isValid() ? Descriptor(current.column(), current.row()).SecurityId : 0;
  const TSecurityDefinition* definition =
      securityId != 0 ? bc->GetSecurityDefinitionDList()->FindElem(securityId) : nullptr;
  if (definition == nullptr) return;
  History1->setText(CaptionLine(FromCp1252(definition->BoardLabel)) +
                    QStringLiteral(" History..."));
  History1->setVisible(true);
}

// Looks up the current cell and the user's right again instead of relying on what PopupMenu1Popup
// found, as either may have changed since the menu was opened. A security id of 0 means the cell
// belongs to no security, as in a header or group row.
void TTraderClientForm::History1Click() {
  LoggingToClient("History1Click", [&] {
    const QModelIndex current = sg->currentIndex();
    const uint32_t securityId =
        current.isValid() ? Descriptor(current.column(), current.row()).SecurityId : 0;
    if (securityId != 0 && MayExecuteTrades(Client()) && ExecuteResubmit) {
      ExecuteResubmit(securityId, this);
    }
  });
}

// Uses the same hook as the history entry but passes a mode constant in the place of a security
// id, so it does not depend on the current cell.
void TTraderClientForm::btnResubmitClick() {
  LoggingToClient("btnResubmitClick", [&] {
    if (MayExecuteTrades(Client()) && ExecuteResubmit) {
      ExecuteResubmit(TResubmitOrdersForm::kResubmitMode, this);
    }
  });
}

// ---- Copy and report ---------------------------------------------------------------------------

std::string TTraderClientForm::CopyText(bool all, uint32_t accountId) {
  TBrokerAppClient* bc = Client();
  // Without a shown tab or a client the result is empty text, and Copy1Click then still replaces
  // the clipboard's former contents with it.
  if (TabSettings == nullptr || bc == nullptr) return {};
  const TClientTabSettings& tab = *TabSettings;
  // The flag all only adds the market columns, and only when the tab shows them; the blotter
  // columns depend on the tab alone. With everything shown a line has ten items: two names, four
  // market values and four blotter values. Copying the blotter alone leaves out the four market
  // values.
  const bool market = all && tab.ShowMarket;
  const bool amounts = tab.ShowAmounts;
  const bool blotter = tab.ShowBlotter;
  std::string text;
  for (const int32_t entry : GroupIdEntries(tab.GroupIDString)) {
    const TInstrumentGroup* group = GroupOf(*bc, entry);
    // Only an expanded group has lines; an empty one has none either way.
    if (group == nullptr || entry >= 0) continue;
    // The tab's term filter is switched off here, while CollectGridGroups applies it for the grid.
    // The copied text can thus hold securities whose terms the grid leaves out; the tab's other
    // filters still apply.
    for (const TSecurityDefinition* def :
         CollectSecurities(*bc, tab, *group, accountId, /*checkTerms=*/false)) {
      const TSecurityMarketView* view = bc->GetSecurityMarketViewDList()->FindElem(def->SecurityId);
      if (view == nullptr) continue;
      std::vector<std::string> items = {group->Description, def->Description};
      if (market && amounts) items.push_back(ShownNumberText(view->BidSizeStr));
      if (market) {
        items.push_back(ShownNumberText(view->BidPriceStr));
        items.push_back(ShownNumberText(view->OfrPriceStr));
      }
      if (market && amounts) items.push_back(ShownNumberText(view->OfrSizeStr));
      const TOrder* bid = FindMyOrder(def->SecurityId, true, accountId);
      const TOrder* offer = FindMyOrder(def->SecurityId, false, accountId);
      // A star after the price says that the order's current amount differs from the security's
      // default amount. The amounts are compared as text, and a missing order gives an empty item
      // so that the columns after it stay in place.
      const auto price = [&](const TOrder* order) {
        if (order == nullptr) return std::string();
        return ShownNumberText(order->OrderPrice) +
               (order->OrderCurrentAmount != EffectiveDefaultAmount(*def) ? "*" : "");
      };
      if (blotter && amounts) {
        items.push_back(bid != nullptr ? ShownNumberText(bid->OrderCurrentAmount) : "");
      }
      if (blotter) {
        items.push_back(price(bid));
        items.push_back(price(offer));
      }
      if (blotter && amounts) {
        items.push_back(offer != nullptr ? ShownNumberText(offer->OrderCurrentAmount) : "");
      }
      // Each item is followed by a tab, the last one too, and each line ends in a lone carriage
      // return. Whatever reads the pasted text sees one empty field at the end of a line.
      for (const std::string& item : items) text += item + "\t";
      text += "\r";
    }
  }
  return text;
}

void TTraderClientForm::Copy1Click(bool all) {
  LoggingToClient("Copy1Click", [&] {
    if (TabSettings == nullptr) return;
    const std::string text = CopyText(all, GetActiveAccountID());
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(FromCp1252(text));
  });
}

// Makes one fixed-width line, or an empty string when neither side has a price. The label is
// padded or cut to 20 characters and each number takes six, so a line is 37 characters long
// without yields and 58 with them, and the columns line up in a fixed-width font.
std::string TTraderClientForm::EditLine(const TSecurityMarketView& view) {
  if (Trim(view.BidPriceStr).empty() && Trim(view.OfrPriceStr).empty()) return {};
  std::string label = view.BoardLabel;
  label.resize(20, ' ');
  std::string line = label + FormatPrice6(view.BidPriceStr, "###.00") + " / " +
                     FormatPrice6(view.OfrPriceStr, "###.00") + "  ";
  if (!Trim(view.BidYieldStr).empty() || !Trim(view.OfrYieldStr).empty()) {
    line += "  ( " + FormatPrice6(view.BidYieldStr, "##.000") + " / " +
            FormatPrice6(view.OfrYieldStr, "##.000") + " )";
  }
  return line;
}

// Goes through the grid block by block and down each block, so the lines come in the order in
// which the grid is read. Only name cells are taken, which gives one line for each security row,
// and collapsed groups add nothing because they have no security rows.
void TTraderClientForm::EditandCopyAllClick() {
  LoggingToClient("EditandCopyAllClick", [&] {
    TBrokerAppClient* bc = Client();
    const QAbstractItemModel* model = sg->model();
    // A block width of zero would keep the loop below from ever moving on, so it is refused here.
    if (bc == nullptr || model == nullptr || BlockWidth <= 0) return;
    std::vector<std::string> lines;
    const int columns = model->columnCount();
    for (int start = 0; start + BlockWidth <= columns; start += BlockWidth) {
      for (int row = 0; row < model->rowCount(); ++row) {
        for (int col = start; col < start + BlockWidth; ++col) {
          const TGridCellDescriptor cell = Descriptor(col, row);
          if (cell.RowKind != rkSecurity || cell.CellKind != ckName) continue;
          if (const TSecurityMarketView* view =
                  bc->GetSecurityMarketViewDList()->FindElem(cell.SecurityId)) {
            if (std::string line = EditLine(*view); !line.empty()) lines.push_back(line);
          }
        }
      }
    }
    TMultiLineEditForm::Execute(lines);
  });
}

// Gives the report as separate lines, which Report1Click joins with line ends. Names and labels
// pass through HtmlEscape, since a character such as "<" in them would otherwise be read as
// markup.
std::vector<std::string> TTraderClientForm::ReportLines() {
  TBrokerAppClient* bc = Client();
  if (TabSettings == nullptr || bc == nullptr) return {};
  const TClientTabSettings& tab = *TabSettings;
  const uint32_t accountId = GetActiveAccountID();
  std::vector<std::string> lines;
  int n = 0;
  for (const int32_t entry : GroupIdEntries(tab.GroupIDString)) {
    const TInstrumentGroup* group = GroupOf(*bc, entry);
    if (group == nullptr) continue;
    lines.push_back(
        "<html><table style=\"font-family:arial; font-size:12px\" BORDER=\"1\" cellspacing=0 "
        "BORDERCOLOR=\"lightgrey\">");
    lines.push_back("<tr><td colspan=\"10\"><b>" + HtmlEscape(group->Description) +
                    "</b></td></tr>");
    lines.push_back(
        "<tr><td width=25>&nbsp;</td><td width=100><b>INSTRUMENT</b></td>"
        "<td width=300><b>bid</b></td><td width=300><b>offer</b></td>"
        "<td width=100><b>bid</b></td><td width=100><b>offer</b></td>"
        "<td width=100><b>last bid</b></td><td width=100><b>last offer</b></td></tr>");
    // A collapsed group keeps its title and column headings but gets no security rows. The row
    // number n is declared outside the group loop, so it runs on from one group to the next.
    if (entry >= 0) continue;
    for (const TSecurityDefinition* def :
         CollectSecurities(*bc, tab, *group, accountId, /*checkTerms=*/false)) {
      const TSecurityMarketView* view = bc->GetSecurityMarketViewDList()->FindElem(def->SecurityId);
      if (view == nullptr) continue;
      lines.push_back("<tr><td>" + std::to_string(++n) + "</td><td nowrap><b> " +
                      HtmlEscape(view->BoardLabel) +
                      "</b></td><td nowrap>&nbsp;</td><td nowrap>&nbsp;</td>" +
                      LastPriceCell(view->LastBidDate, view->LastBidPrice, view->LastBidYield) +
                      LastPriceCell(view->LastOfrDate, view->LastOfrPrice, view->LastOfrYield) +
                      AccountCell(*bc, view->BidAcctID, view->LastBidDate) +
                      AccountCell(*bc, view->OfrAcctID, view->LastOfrDate));
    }
  }
  lines.push_back("</table></html>");
  return lines;
}

// The file name is fixed, so each report replaces the one before it. The folder is made first
// because QSaveFile does not create missing folders.
void TTraderClientForm::Report1Click() {
  LoggingToClient("Report1Click", [&] {
    if (TabSettings == nullptr) return;
    const std::vector<std::string> lines = ReportLines();
    // Written whole or not at all: a viewer never opens half a report, nor an old one after a
    // failed write.
    const QString folder = QString::fromStdString(DataFolder().string());
    const QString path = QDir(folder).filePath(kReportFile);
    if (!QDir().mkpath(folder)) throw Exception("cannot make the folder " + folder.toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      throw Exception("cannot write " + path.toStdString() + ": " +
                      file.errorString().toStdString());
    }
    // The results of the single writes need no check: QSaveFile remembers a write error and makes
    // commit fail, and the old file is replaced only by a successful commit.
    for (const std::string& line : lines) {
      file.write(line.data(), static_cast<qint64>(line.size()));
      file.write("\r\n", 2);
    }
    if (!file.commit()) {
      throw Exception("cannot write " + path.toStdString() + ": " +
                      file.errorString().toStdString());
    }
    // Without a program to show it the report still stands: the user is told where, to open it
    // by hand.
    if (!OpenDocument(path.toStdString())) {
      ShowWarningBox("The report could not be opened for you. It was written to\n" +
                     ToCp1252(QDir::toNativeSeparators(path)) + "\nOpen that file in a browser.");
    }
  });
}

// Always returns exactly six characters: shorter numbers are padded on the left, longer ones cut
// at the right, and text that is not a number becomes six blanks. "99.5" with the format "###.00"
// gives "99.50" and then " 99.50". EditLine counts on this width for its columns.
std::string FormatPrice6(const std::string& text, const std::string& format) {
  const std::optional<double> number = TryStrToFloat(text);
  std::string out = number ? FormatFloat(format, *number) : std::string(6, ' ');
  if (out.size() < 6) out.insert(0, 6 - out.size(), ' ');
  out.resize(6);
  return out;
}
