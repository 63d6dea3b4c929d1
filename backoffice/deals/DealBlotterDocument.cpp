// The deal blotter's confirmation document: rendering a deal's lines for the selected side,
// painting them, the check-out controls below, and a broker's double click on a line (override
// its value, or open the trade or CDS editor).
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "backoffice/deals/CDSEditorFm.h"
#include "backoffice/deals/ConfirmationLanguage.h"
#include "backoffice/deals/DealBlotterFm.h"
#include "backoffice/deals/TradeEditorFm.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/logging/XLogger.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/ShownDateTime.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

// A line may advance the document by this many rows at most, so that a layout record cannot make
// the grid grow without bound.
constexpr uint32_t kMaxLineRows = 100;
// Room beside a document text within its column.
constexpr int kDocumentTextMargin = 8;

// Creates the cell's item on first use and hands it to the grid, which then owns it. The row must
// lie inside the grid's row count, so callers size the grid before they write.
QTableWidgetItem& ItemAt(QTableWidget& grid, int row, int col) {
  QTableWidgetItem* item = grid.item(row, col);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    grid.setItem(row, col, item);
  }
  return *item;
}

}  // namespace

// The override's key sits on the label's item, in column 0, while the line's own key sits on the
// value's item in column 1. A missing item or a cleared key both read as 0, which stands for no
// override.
uint32_t TDealBlotterForm::OverrideOfRow(int row) const {
  const QTableWidgetItem* item = sgConf->item(row, 0);
  return item != nullptr ? item->data(kOverrideKeyRole).toUInt() : 0;
}

// RenderConfirmation stores this key for lines that are Editable or CanOverride, so 0 also means a
// line that ignores the mouse.
uint32_t TDealBlotterForm::LineOfRow(int row) const {
  const QTableWidgetItem* item = sgConf->item(row, 1);
  return item != nullptr ? item->data(kItemKeyRole).toUInt() : 0;
}

// Rebuilds the whole document from the client's lists: title in row 0, deal number in row 2,
// layout lines from row 3 on. The keys left on the items are what the mouse handlers and
// DocumentCell later use to find the line and its override. An id of 0, or one no longer in the
// list, hides the document and the check-out controls.
void TDealBlotterForm::RenderConfirmation(uint32_t dealId) {
  TBrokerAppClient& bc = Client();
  // Clearing the contents deletes the items and with them the keys of the deal shown before; the
  // title's span is not part of the contents and goes separately.
  sgConf->clearContents();
  sgConf->clearSpans();
  const TMatchedDealRecord* deal =
      dealId != 0 ? bc.GetMatchedDealRecordDList()->FindElem(dealId) : nullptr;
  if (deal == nullptr) {
    sgConf->hide();
    btnCheckout->hide();
    btnReject->hide();
    for (QLabel* label : {lblBuyerBrokerCaption, lblSellerBrokerCaption, lblBuyerTraderCaption,
                          lblSellerTraderCaption, lblBuyerBroker, lblSellerBroker, lblBuyerTrader,
                          lblSellerTrader}) {
      label->hide();
    }
    return;
  }
  sgConf->show();
  // Row 3 must exist before the loop writes to it. From here on the grid has one row more than the
  // index of the next line, because the loop adds the same number to both. Lines of 1, 2 and 0
  // rows move row from 3 to 4, 6 and 6, and the count from 4 to 5, 7 and 7.
  sgConf->setRowCount(4);
  sgConf->setSpan(0, 0, 1, 2);
  TConfirmationLayoutHeaderClientDList& headers = *bc.GetConfirmationLayoutHeaderDList();
  if (headers.Count() > 0 && headers.Item(0) != nullptr) {
    SetItemLine(ItemAt(*sgConf, 0, 0), FromCp1252(headers.Item(0)->Title));
  }
  // Padded to seven digits: deal 42 shows as 0000042.
  ItemAt(*sgConf, 2, 0)
      .setText(QString::fromLatin1("Deal Number: " + FormatFloat("0000000", dealId)));

  const std::vector<const TConfirmationLayoutDetail*> lines = LayoutDetailsInOrder(bc, false);
  const std::string side = Side();
  TConfirmationOverRideClientDList& overrides = *bc.GetConfirmationOverRideDList();
  // EvaluateShowCondition takes no deal of its own and reads this member, so it must be set before
  // the first condition is evaluated.
  renderingDeal_ = dealId;
  int row = 3;
  for (const TConfirmationLayoutDetail* line : lines) {
    // A blank condition shows the line. A line that fails its condition takes up no rows, so the
    // next one moves up into its place.
    if (!Trim(line->ShowCondition).empty() && !EvaluateShowCondition(line->ShowCondition)) {
      continue;
    }
    QTableWidgetItem& label = ItemAt(*sgConf, row, 0);
    QTableWidgetItem& value = ItemAt(*sgConf, row, 1);
    SetItemLine(label, FromCp1252(line->DataLabel));
    SetItemLine(value, FromCp1252(ShownValue(line->ShowValue, dealId, line->ShowFmt)));
    // A line overwritten by the next one (Lines 0) leaves none of its own keys behind.
    label.setData(kOverrideKeyRole, QVariant());
    value.setData(kItemKeyRole, QVariant());
    if (line->Editable || line->CanOverride) {
      value.setData(kItemKeyRole, line->ConfirmationLayoutDetailID);
      // OverrideLine stores new overrides under the name built by this same call, so the two must
      // stay alike or a saved override would not be found again. The first match for the deal and
      // name wins.
      const std::string key = OverrideFieldName(line->ShowValue, side);
      for (int i = 0; i < overrides.Count(); ++i) {
        const TConfirmationOverRide* o = overrides.Item(i);
        if (o != nullptr && o->DealRecordId == dealId && o->FieldName == key) {
          label.setData(kOverrideKeyRole, o->ConfirmationOverRideID);
          break;
        }
      }
    }
    // A layout value of 250 advances by 100 rows. With 0 the row stays put and the next shown line
    // writes over this one.
    const int advance = static_cast<int>(std::min(line->Lines, kMaxLineRows));
    sgConf->setRowCount(sgConf->rowCount() + advance);
    row += advance;
  }
  renderingDeal_ = 0;
  sgConf->setCurrentCell(0, 0);
  // The column widths depend on the texts just written, so they are measured again without waiting
  // for a resize.
  pnlTopResize();

  // The check-out controls of the side on show.
  SetHint(*btnCheckout, std::to_string(dealId));
  btnCheckout->show();
  const bool buyer = side == "Buyer";
  // Of the four flags, the one for the user's role and the side on show decides the buttons: a
  // trader on the Seller tab follows SellerTraderCheckedOut. The caption set from it matters too,
  // since btnCheckoutClick reads it to choose between check-out and cancel.
  const bool checkedOut =
      IsBroker() ? (buyer ? deal->BuyerBrokerCheckedOut : deal->SellerBrokerCheckedOut)
                 : (buyer ? deal->BuyerTraderCheckedOut : deal->SellerTraderCheckedOut);
  btnCheckout->setText(checkedOut ? "Cancel Checkout" : "Checkout");
  btnReject->setVisible(!checkedOut);
  for (QLabel* label :
       {lblBuyerBrokerCaption, lblSellerBrokerCaption, lblBuyerTraderCaption,
        lblSellerTraderCaption, lblBuyerBroker, lblSellerBroker, lblBuyerTrader, lblSellerTrader}) {
    label->show();
  }
  const TMatchedDealRecord& d = *deal;
  ShowCheckoutStatus(*lblBuyerBroker, d.BuyerBrokerCheckedOut, d.BuyerBrokerCheckoutUserID,
                     d.BuyerBrokerCheckoutReason, d.BuyerBrokerCheckoutTime);
  ShowCheckoutStatus(*lblSellerBroker, d.SellerBrokerCheckedOut, d.SellerBrokerCheckoutUserID,
                     d.SellerBrokerCheckoutReason, d.SellerBrokerCheckoutTime);
  ShowCheckoutStatus(*lblBuyerTrader, d.BuyerTraderCheckedOut, d.BuyerTraderCheckoutUserID,
                     d.BuyerTraderCheckoutReason, d.BuyerTraderCheckoutTime);
  ShowCheckoutStatus(*lblSellerTrader, d.SellerTraderCheckedOut, d.SellerTraderCheckoutUserID,
                     d.SellerTraderCheckoutReason, d.SellerTraderCheckoutTime);
}

// Gives the text and colour for painting and for the tool tip, so both agree on what the cell
// holds. Arguments run column first, the reverse of the grid's own item(row, column).
TDealBlotterForm::TDocumentCell TDealBlotterForm::DocumentCell(int col, int row) {
  TDocumentCell cell{{}, QColor(0, 0, 0)};
  const QTableWidgetItem* item = sgConf->item(row, col);
  const std::string text = item != nullptr ? Trim(ToCp1252(item->text())) : std::string();
  if (row == 0) {
    cell.Text = text;
    return cell;
  }
  cell.Text = "  " + text + "  ";
  if (col != 1) return cell;
  // The override is looked up at paint time and drawn in place of the evaluated text, which stays
  // in the item. Brokers see it in green, other users in black. Once the override has left the
  // list, the item's text shows again.
  if (const uint32_t key = OverrideOfRow(row)) {
    if (const TConfirmationOverRide* o = Client().GetConfirmationOverRideDList()->FindElem(key)) {
      cell.Text = "  " + ShownNumberText(o->Value);
      if (IsBroker()) cell.Colour = QColor(0, 128, 0);
    }
  }
  return cell;
}

// pnlTopResize measures labels plain and values bold to match this choice; a change here needs the
// same change there.
QFont TDealBlotterForm::DocumentFont(int col, int row) const {
  QFont font = sgConf->font();
  font.setBold(row == 0 || col == 1);
  return font;
}

QString TDealBlotterForm::DocumentLine(const TDocumentCell& cell, int col, int row,
                                       int width) const {
  // One line, elided at its end: a right-aligned label is never cut at its start.
  return ElidedLine(FromCp1252(cell.Text), QFontMetrics(DocumentFont(col, row)), width);
}

void TDealBlotterForm::sgConfDrawCell(QPainter& painter, int col, int row, const QRect& rect) {
  // A paint handler opens no box: a failure is logged.
  LoggingToClient("sgConfDrawCell", [&] {
    const TDocumentCell cell = DocumentCell(col, row);
    // The title spans both columns; labels are right-aligned, values left.
    const Qt::Alignment align = Qt::AlignVCenter | (row == 0   ? Qt::AlignHCenter
                                                    : col == 1 ? Qt::AlignLeft
                                                               : Qt::AlignRight);
    painter.setFont(DocumentFont(col, row));
    painter.setPen(cell.Colour);
    painter.drawText(rect, align, DocumentLine(cell, col, row, rect.width()));
  });
}

void TDealBlotterForm::pnlTopResize() {
  // A viewport 560 wide gives (560 - 25) / 2 = 267 for each half; a viewport narrower than 25
  // gives 0 instead of a negative width.
  const int half = std::max(0, (sgConf->viewport()->width() - 25) / 2);
  // Each column is at least as wide as its widest text (labels plain, values bold, as drawn), so
  // that a narrow document scrolls instead of cutting them; the title spans both.
  QFont bold = sgConf->font();
  bold.setBold(true);
  const QFontMetrics metrics[2] = {QFontMetrics(sgConf->font()), QFontMetrics(bold)};
  int widest[2] = {0, 0};
  // Starts below the title, whose length would otherwise stretch column 0 although it is drawn
  // across both.
  for (int row = 1; row < sgConf->rowCount(); ++row) {
    for (int col = 0; col < 2; ++col) {
      if (const QTableWidgetItem* item = sgConf->item(row, col)) {
        widest[col] = std::max(widest[col],
                               metrics[col].horizontalAdvance(item->text()) + kDocumentTextMargin);
      }
    }
  }
  sgConf->setColumnWidth(0, std::max(half, widest[0]));
  sgConf->setColumnWidth(1, std::max(half, widest[1]));
}

// Sets the cursor and tool tip for the cell just entered. Both belong to the whole grid, not to a
// cell, so a cell without an action has to reset them or those of the last cell would linger.
void TDealBlotterForm::sgConfMouseMove(int col, int row) {
  const uint32_t lineKey = col == 1 && row > 0 ? LineOfRow(row) : 0;
  TBrokerAppClient& bc = Client();
  const TConfirmationLayoutDetail* line =
      lineKey != 0 ? bc.GetConfirmationLayoutDetailDList()->FindElem(lineKey) : nullptr;
  if (line == nullptr || !(line->Editable || line->CanOverride) || !IsBroker()) {
    sgConf->viewport()->unsetCursor();
    sgConf->setToolTip({});
    return;
  }
  sgConf->viewport()->setCursor(Qt::PointingHandCursor);
  const TConfirmationOverRide* o = bc.GetConfirmationOverRideDList()->FindElem(OverrideOfRow(row));
  const TUserInfo* user =
      o != nullptr ? bc.GetUserInfoDList()->FindElem(o->SYSTEM_UserID) : nullptr;
  if (user == nullptr) {
    sgConf->setToolTip({});
    return;
  }
  const std::string when = FormatDateTimeOr("dd-mmm-yyyy hh:nn:ss", o->SYSTEM_DateTime, {});
  sgConf->setToolTip(CutTextToolTip(FromCp1252("Overridden by " + user->UserName + " on " + when)));
}

// An override takes precedence while none of the four parties has checked out. After the first
// check-out, a line that is also Editable opens its editor with editable false, and a line that is
// CanOverride alone does nothing.
void TDealBlotterForm::sgConfDblClick(int col, int row) {
  if (col != 1 || row <= 0 || !IsBroker()) return;
  TBrokerAppClient& bc = Client();
  const TMatchedDealRecord* deal = CurrentDeal();
  const uint32_t lineKey = LineOfRow(row);
  const TConfirmationLayoutDetail* line =
      lineKey != 0 ? bc.GetConfirmationLayoutDetailDList()->FindElem(lineKey) : nullptr;
  if (deal == nullptr || line == nullptr) return;
  const bool editable = !deal->BuyerBrokerCheckedOut && !deal->SellerBrokerCheckedOut &&
                        !deal->BuyerTraderCheckedOut && !deal->SellerTraderCheckedOut;
  if (line->CanOverride && editable) {
    OverrideLine(*deal, *line, row);
  } else if (line->Editable) {
    OpenEditors(*deal, *line);
  }
}

// Prompts with the present value and turns the answer into a change, an addition or a deletion. A
// cancelled or unchanged answer sends nothing, and an emptied one removes the override if there is
// one.
void TDealBlotterForm::OverrideLine(const TMatchedDealRecord& deal,
                                    const TConfirmationLayoutDetail& line, int row) {
  TBrokerAppClient& bc = Client();
  // Keys and copies only: the prompt runs the event loop, which may free any element.
  const uint32_t dealId = deal.DealRecordId;
  const uint32_t overrideKey = OverrideOfRow(row);
  const TConfirmationOverRide* existing =
      overrideKey != 0 ? bc.GetConfirmationOverRideDList()->FindElem(overrideKey) : nullptr;
  const std::string current =
      existing != nullptr ? existing->Value : ShownValue(line.ShowValue, dealId, line.ShowFmt);
  const std::string fieldName = OverrideFieldName(line.ShowValue, Side());
  const std::string label = line.DataLabel;
  const std::optional<std::string> answer = PromptText("Over ride value", label, current);
  if (!answer || *answer == current) return;
  TConfirmationOverRideClientDList& overrides = *Client().GetConfirmationOverRideDList();
  // Looked up again by key because the element found before the prompt may be gone. If it is, a
  // filled answer becomes a new override and an empty one does nothing.
  const TConfirmationOverRide* now = overrideKey != 0 ? overrides.FindElem(overrideKey) : nullptr;
  if (!answer->empty() && now != nullptr) {
    // A copy goes: the list shows the change when the server has taken it.
    TConfirmationOverRide changed;
    changed.AssignFrom(*now);
    changed.Value = *answer;
    SendEdit(overrides, changed,
             "the over ride of " + label + " of deal " + std::to_string(dealId));
  } else if (!answer->empty()) {
    TConfirmationOverRide added;
    // Both flags are set whichever tab is on show. RenderConfirmation matches an override by deal
    // and field name and does not read them.
    added.BuySide = true;
    added.SellSide = true;
    added.DealRecordId = dealId;
    added.FieldName = fieldName;
    added.Value = *answer;
    SendAdd(overrides, added, "the over ride of " + label + " of deal " + std::to_string(dealId));
  } else if (now != nullptr) {
    overrides.DeleteElem(*now);
    // The row forgets the key at once, so DocumentCell goes back to the item's evaluated text
    // without waiting for a new rendering.
    if (QTableWidgetItem* item = sgConf->item(row, 0)) item->setData(kOverrideKeyRole, QVariant());
  }
}

// Offers the line's path to the trade editor first and to the CDS editor if the first did not find
// it. Both get a copy of the deal, and editable false when any party has checked out.
void TDealBlotterForm::OpenEditors(const TMatchedDealRecord& deal,
                                   const TConfirmationLayoutDetail& line) {
  const bool editable = !deal.BuyerBrokerCheckedOut && !deal.SellerBrokerCheckedOut &&
                        !deal.BuyerTraderCheckedOut && !deal.SellerTraderCheckedOut;
  const std::string path = OverrideFieldName(line.ShowValue, Side());
  const uint32_t dealId = deal.DealRecordId;
  // The editors copy what they edit before they run the event loop.
  std::unique_ptr<TSerializable> copy = deal.Clone();
  // This reference points into the clone, so the clone must live until the second editor has
  // returned.
  const auto& dealCopy = static_cast<const TMatchedDealRecord&>(*copy);
  bool found = false;
  TMatchedDealRecord edited;
  if (TTradeEditorForm::Execute(dealCopy, path, editable, found, edited)) {
    TMatchedDealRecordClientDList& deals = *Client().GetMatchedDealRecordDList();
    // Gone while the editor was open: nothing to send.
    if (deals.FindElem(dealId) != nullptr) {
      SendEdit(deals, edited, "deal " + std::to_string(dealId));
    } else {
      SayDeletedNotSaved(kDealDeleted);
    }
    // The current deal is asked for again, as the selection may have moved or the deal gone while
    // the editor was open. The deal list needs a repaint too, because its cells are evaluated as
    // they are painted.
    RenderConfirmation(CurrentDeal() != nullptr ? CurrentDeal()->DealRecordId : 0);
    sg->viewport()->update();
    return;
  }
  // The trade editor knew the path but gave nothing to save, so the CDS editor must not open after
  // it.
  if (found) return;
  if (TCDSEditorForm::Execute(dealCopy, path, editable, found)) {
    RenderConfirmation(CurrentDeal() != nullptr ? CurrentDeal()->DealRecordId : 0);
    sg->viewport()->update();
  }
}
