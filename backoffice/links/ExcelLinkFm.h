#pragma once

// TExcelLink ("Excel Link"): a trader's bids and offers kept in a spreadsheet range, linked
// through the clipboard's link data (platform/LinkConversation.h), shown one row per asset (asset,
// bid, optional bid size, ask, optional ask size), marked side by side for submission, coloured
// where they differ from the user's own live orders, and sent on Submit as new orders or changes
// of the own orders through the client.
//
// One per process, made on first use (ShowExcelLink) as a window of the main window, which frees
// it; closing only hides it and the conversation stays open. Rows and timers hold asset texts and
// record keys, never list elements. GUI thread only.

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/CoalescedCall.h"
#include "platform/LinkConversation.h"

class TDListView;
class TOrder;
class TBrokerAppClient;

class TExcelLink : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColumns = 8;
  static constexpr int kDefaultColumnWidth = 55;
  static constexpr std::chrono::milliseconds kRequestTimeout{10000};
  // How long a poll holds the GUI thread for the sheet's answer: about a frame. A later answer is
  // taken when it comes.
  static constexpr std::chrono::milliseconds kFrameWait{15};
  // After a request went unanswered for the time-out, the sheet is asked again this often.
  static constexpr std::chrono::milliseconds kRetryInterval{5000};
  // While the sheet does not answer, at most this many requests wait for it.
  static constexpr size_t kMaxUnanswered = 3;

  // The window of the process: made on the first call (its position restored), shown modeless.
  static void ShowExcelLink();
  // The window once made, else nullptr.
  static TExcelLink* Instance() { return instance_; }

  explicit TExcelLink(QWidget* parent = nullptr);
  ~TExcelLink() override;

  // Controls.
  QWidget* pnlPasteLink;
  QPushButton* btnPasteLink;
  QPushButton* btnRequestData;
  QLabel* lblExcelConn;
  // Says why the link is not connected while the sheet does not answer.
  QLabel* lblLinkStatus;
  QTableWidget* PriceGrid;
  QWidget* pnlSubmit;
  QPushButton* btnSubmit;
  QPushButton* btnCopyToExcel;
  QPushButton* btnClose;
  QTimer* DDEWatch;
  TLinkConversation ExcelDDE;
  // The linked item (the client item's name).
  std::string ExcelDDECellItem;
  // Submit's pause after each sent side.
  std::chrono::milliseconds SubmitPause{500};
  // The request's time-out, the GUI thread's wait for an answer and the retry's interval (tests
  // shorten them).
  std::chrono::milliseconds RequestTimeout = kRequestTimeout;
  std::chrono::milliseconds FrameWait = kFrameWait;
  std::chrono::milliseconds RetryInterval = kRetryInterval;

  // The cell texts: row 0 the titles, column 0 the row numbers.
  std::string Cell(int col, int row) const;
  int LinkedRowCount() const { return linkedRows_; }
  // The layout: 3 or 5 columns.
  int Layout() const { return layout_; }
  bool Busy() const { return busy_; }
  // "1" marks a side for submission.
  std::string BidFlag(const std::string& asset) const;
  std::string AskFlag(const std::string& asset) const;

  // Handlers.
  void btnPasteLinkClick();
  void btnRequestDataClick();
  void btnSubmitClick();
  void btnCloseClick();
  void btnCopyToExcelClick();
  void ExcelDDEOpen();
  void ExcelDDEClose();
  void ExcelDDECellChange(const std::string& text);
  void DDEWatchTimer();
  void PriceGridDrawCell(QPainter& painter, int col, int row, const QRect& rect);
  void PriceGridMouseDown(int col, int row);
  void PriceGridKeyDown(int key);

  // Operations.
  void ParseDDEData(const std::string& text);
  bool IsConnected() const;
  struct TFoundSecurity {
    uint32_t SecurityId = 0;
    std::string DefaultAmount;
  };
  std::optional<TFoundSecurity> FindSecurityByName(const std::string& asset);
  // The user's first live order on that side of the security, in list order; borrowed: use it at
  // once.
  TOrder* FindMyOrder(const std::string& asset, bool isAsk, uint32_t securityId);
  bool DiffersFromOwnOrder(const std::string& asset, const std::string& price, bool isAsk,
                           const std::string& amount);
  bool SubmitSide(const std::string& asset, bool isAsk, const std::string& sizeText,
                  const std::string& priceText);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static TExcelLink* instance_;
  TBrokerAppClient* Client() const;
  void FormClose();
  void EmptyRows();
  void SetRowCount(int rows);
  void SetCell(int col, int row, std::string text);
  void Repaint();
  void SetTimerAndRequest();
  // Sends the poll's request unless one is unanswered, and takes its answer when it comes within
  // a frame.
  void StartRequest();
  void RequestAnswered(const std::optional<std::string>& text, const std::string& error);
  void RequestTimedOut();
  // The sheet answers again, or has stopped answering.
  void SetAnswering(bool answering);
  // A column's width at creation, or the width its title needs in the grid's bold font.
  int TitleWidth(int col) const;
  // The user's live orders by security and side, in list order; rebuilt after the order list
  // changes.
  const std::vector<uint32_t>& OwnOrders(uint32_t securityId, bool isBid);
  std::map<std::string, std::string>& Flags(bool isAsk) { return isAsk ? askFlags_ : bidFlags_; }

  std::vector<std::array<std::string, kColumns>> cells_;
  int linkedRows_ = 2;
  int layout_ = 3;
  bool busy_ = false;
  // False once a request went unanswered for RequestTimeout, until an answer comes.
  bool answering_ = true;
  QTimer* answerTimeout_;
  bool positionRestored_ = false;
  std::map<std::string, std::string> bidFlags_;
  std::map<std::string, std::string> askFlags_;
  std::unique_ptr<TDListView> orderView_;
  std::unique_ptr<TDListView> securityView_;
  bool ownOrdersDirty_ = true;
  std::map<std::pair<uint32_t, bool>, std::vector<uint32_t>> ownOrders_;
  bool securitiesDirty_ = true;
  std::map<std::string, uint32_t> securityByLabel_;
  // After deletions, once the elements have left their lists.
  TCoalescedCall* repaintAfterDeletion_ = nullptr;
  TCoalescedCall* securitiesLeft_ = nullptr;
};
