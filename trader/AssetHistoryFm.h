#pragma once

// TAssetHistoryForm: the "History of <security>" window, listing the trade events of one security
// newest first: time, action, asset, amount at price and yield, and as far as the user may see
// them the account and trader behind each event; a broker also sees the inputter and the comment
// kept after the first "|" of an event's Description, and may mark an event deleted (or restore
// it) and change its comment from the list's pop-up menu. "Copy" puts the rows on the clipboard.
//
// The list is filled once, as the window opens; each entry holds an EventID and shows the event's
// current values whenever it is drawn (nothing when the event has gone), and the list is drawn
// again as events change. Menu actions edit a copy of the event, found again by key, and send it
// as an update (SendEdit): the entry shows the change with the server's notice, and a change the
// server does not take is said. Everything comes from the lists of MainClient().
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns; the
// load and the handlers are members so that tests drive them without exec().

#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class TBrokerAppClient;
class TDListView;
class TTradeEvent;
class TTradingAccount;
class TUserInfo;

// What an event did: "New Bid ", "Update Offer ", "Cancel Bid ", " Offer ", "Start",
// "Complete" or empty.
std::string EventActionText(const TTradeEvent& event);
// Who is behind a user: "<account ShortName>: <UserName>", only the UserName without the account,
// and empty without the user.
std::string AccountTraderText(const TUserInfo* user, const TTradingAccount* account);

class TAssetHistoryForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 16;

  explicit TAssetHistoryForm(QWidget* parent = nullptr);
  ~TAssetHistoryForm() override;

  // Nothing when the security is not in the definition list; otherwise the window, modally,
  // its position restored before and saved after through the main window's services.
  static void Execute(uint32_t securityId, QWidget* parent = nullptr);

  // Fills the caption and the list for the security; false (and nothing filled) when the
  // definition list does not hold it.
  bool Load(uint32_t securityId);

  // The texts of one entry, as drawn (row 0: the heading); empty when its event has gone.
  struct TRowTexts {
    std::string Time;
    std::string Action;
    std::string Asset;
    std::string AmountRate;
    std::string AccountTrader;
    std::string Inputter;
    std::string Comment;
  };
  std::optional<TRowTexts> RowTexts(int row);
  // Whether the row's event is marked deleted (drawn struck out).
  bool RowDeleted(int row);
  // The EventID an entry holds; nothing for the heading.
  std::optional<uint32_t> RowEvent(int row) const;

  // Paints one entry (the list's delegate calls it) and answers the x just past its last text.
  int lbEventsDrawItem(QPainter& painter, const QRect& rect, int row);
  // How far the entry's texts reach from its left edge.
  int RowWidth(int row);
  // One line per event still in the list, each ending "\r".
  std::string CopyText();
  void btnCopyClick();
  // Sets the first menu entry's caption for the selected entry: "Undelete", "Delete" or " ".
  void PopupMenu1Popup();
  // Flips IsDeleted of the selected event and sends it.
  void Delete1Click();
  // Asks for the selected event's comment and sends the event with it.
  void ChangeDescription1Click();

  QListWidget* lbEvents;
  QMenu* PopupMenu1;
  QAction* Delete1;
  QAction* ChangeDescription1;
  QPushButton* btnCopy;
  QPushButton* btnClose;

 private:
  struct TPlacedText {
    int Left;
    int Width;
    QString Text;
  };
  // The non-empty texts of an entry where they stand from its left edge, left to right.
  std::vector<TPlacedText> Placed(const TRowTexts& texts) const;
  // The account and trader text of event when the user may see it: a broker always, anyone
  // else for an event of the own account.
  std::optional<std::string> ShownAccountTrader(const TTradeEvent& event);
  // The selected entry's event, in the trade-event list, or nullptr.
  TTradeEvent* SelectedEvent();
  TTradeEvent* FindEvent(uint32_t eventId);
  std::string UserText(uint32_t userId);
  // Whether a user other than a broker may see who is behind event.
  bool OwnAccountEvent(const TTradeEvent& event);
  bool IsBroker();

  uint32_t securityId_ = 0;
  // Draws the entries again when an event changes or goes.
  std::unique_ptr<TDListView> events_;
};
