#pragma once

// TCusomizeViewForm (spelled so): the "Customize View" dialog, which edits one trader-window tab:
// its visible groups and their order (expanded groups keep their negative ids), its terms, the
// three sort keys, the filter, eight display switches and the eighteen cell looks, shown in a
// sample grid and taken from or stored as named palettes.
//
// The sample grid has 6 rows and 5 columns: "Group Name" and "Instrument Name" samples in column
// 0 of rows 0 and 1, column titles in row 1, row titles ("Old", "New", "Default", "Trading") in
// column 0 of rows 2 to 5, and the sixteen market and own-order samples beside them. Each sample
// cell holds its cell-format string as text and a look the string was applied to; a click edits
// one sample, or a whole row or column from its title, through TCellFormatForm.
//
// Groups, terms and palettes come from the lists of MainServices()->Client(); without a client
// they are empty. The dialog keeps keys, never list elements, and looks a palette up again after
// every box it shows. "Add" sends a palette to the server (a new one, or the list's own element
// of the same name, replaced after a question); nothing else here is sent.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns; the
// load, the handlers and the save are members so that tests drive them without exec().

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "desktop/CellLook.h"

class QPainter;
class TClientTabSettings;

class TCusomizeViewForm : public QDialog {
  Q_OBJECT

 public:
  // The eighteen cell looks of a tab or palette.
  static constexpr int kLookCount = 18;
  static constexpr int kGridRows = 6;
  static constexpr int kGridColumns = 5;

  explicit TCusomizeViewForm(QWidget* parent = nullptr);

  // Edits tab modally: true on OK with the record rewritten, false on Cancel with it untouched.
  static bool Execute(TClientTabSettings& tab, QWidget* parent = nullptr);

  // Fills every control and the sample grid from tab and the client's lists.
  void LoadFromTab(const TClientTabSettings& tab);
  // Writes what the controls hold into tab; a member whose control still shows what it opened
  // with goes back as it came, byte for byte (a group list naming no listed group, a term no
  // security has, an order key the list lacks or a filter of no known kind shows "??" or nothing
  // ticked, and Execute names it after OK). A changed group list is read against the stored
  // GroupIDString: a group it names keeps its entry as it stood (negative for expanded); an entry
  // that is no whole number names no group and is dropped.
  void SaveToTab(TClientTabSettings& tab) const;
  // What Execute names after OK as kept unshown: the controls' fields (KeptFields), then each look
  // whose stored string its sample cannot show (a size it does not draw, a flag other than 0 or 1,
  // a colour that is no colour, fewer than six items) while the sample still holds that string.
  QStringList KeptNames() const;

  // Moves the selected visible group one place up or down, tick and all; it stays selected.
  void btnUpClick();
  void btnDownClick();
  // Ticks ("All") or unticks ("None") every visible group.
  void CheckAllItems(bool checked);
  // A click on the sample grid: a sample cell edits its look, a row or column title the looks of
  // its row or column, starting from the first sample of it.
  void sgClick(int row, int column);
  // Paints one cell of the sample grid (the grid's delegate calls it).
  void sgDrawCell(QPainter& painter, const QRect& rect, int row, int column) const;
  // One step of the Flash timer: flips the flash toggle and repaints the grid.
  void FlashTimer();
  bool FlashOn() const { return flashOn_; }
  // A palette chosen in cmbPalette: its eighteen strings go into the sample grid.
  void cmbPaletteChange(int index);
  // "Add": stores the sample looks as a palette under a name asked for.
  void btnAddPaletteClick();

  // The look of a sample cell; nullptr for a title or an empty cell.
  const TCellLook* SampleLook(int row, int column) const;
  // What a sample label shows: "Group Name", "Instrument Name" or "Sample".
  static QString SampleCaption(int row, int column);
  // The grid cell's text: a sample's cell-format string, a title, or empty.
  QString CellText(int row, int column) const;

  QGroupBox* gbVisibleGroups;
  QListWidget* clbVisibleGroups;
  QPushButton* btnUp;
  QPushButton* btnDown;
  QPushButton* btnAll;
  QPushButton* btnNone;
  QGroupBox* gbTerms;
  QListWidget* clbTerms;
  QComboBox* cbOrder1;
  QComboBox* cbOrder2;
  QComboBox* cbOrder3;
  QRadioButton* rbAll;
  QRadioButton* rbWithPrices;
  QRadioButton* rbWithMyPrices;
  QCheckBox* cbShowMarket;
  QCheckBox* cbShowBlotter;
  QCheckBox* cbShowAmounts;
  QCheckBox* cbBlankBetweenGroups;
  QCheckBox* cbStartOnTop;
  QCheckBox* cbShowHeaders;
  QCheckBox* cbShowEmpty;
  QCheckBox* cbStripe;
  QGroupBox* gbFonts;
  QComboBox* cmbPalette;
  QPushButton* btnAddPalette;
  QTableWidget* sg;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  // 750 ms; runs while the dialog is shown. Tests may shorten it.
  QTimer* Flash;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Each column (grid width - 10) / 5 pixels wide.
  void SetColumnWidths();
  // Puts text into the sample cell of look index and applies it to that look.
  void SetSample(int index, const std::string& text);
  std::string SampleText(int index) const;
  // Edits start in Cell Format; on OK the looks of indexes take the new string.
  void EditSamples(const std::string& start, const std::vector<int>& indexes);

  std::array<TCellLook, kLookCount> looks_;
  // Each look's string as stored and as its sample showed it when loaded: the stored string is
  // saved while the sample still shows that.
  std::array<std::pair<std::string, std::string>, kLookCount> keptLooks_;
  bool flashOn_ = false;
};
