#pragma once

// TCellFormatForm: the "Cell Format" dialog, which edits one cell-format string
// (desktop/CellLook.h): font, size ("8" or "10"), bold, italic, flash, font colour and background
// colour, with a sample that shows the look and flashes while "Flash" is ticked. A font or size
// the lists lack shows "??", a flag other than 0 or 1 shows unticked, a colour that is no number
// shows none; each such item, and every item of a control the user did not set, is written back
// as it came, and OK names the ones kept unshown. OK without a change gives the string as it came.
//
// Colour lists hold colour values as records keep them (desktop/WinColors.h): the standard and
// extended colours as 0x00BBGGRR, the system colours as 0xFF000000 + index, and a first entry
// "Custom..." that holds any other value and picks a new one through the colour dialog.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns; the
// load, the handlers and the result are members so that tests drive them without exec().

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TCellFormatForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCellFormatForm(QWidget* parent = nullptr);

  // Edits s modally: true and the new string on OK, false and s as it came on Cancel.
  static bool Execute(std::string& s, QWidget* parent = nullptr);

  // Sets the controls from s, which is kept. A string of fewer than six items leaves them as
  // they are; one of six leaves the background colour, as the string's reader does; a colour
  // item that is no whole number leaves its colour.
  void LoadFromString(const std::string& s);
  // The string OK gives: font, size, the three flags and both colours as the controls hold them.
  std::string ResultString() const;
  // The string LoadFromString kept, which Cancel gives back.
  const std::string& OriginalString() const { return original_; }

  // The colour value a colour list shows; nothing when it has no selection.
  static std::optional<int32_t> SelectedColor(const QComboBox& list);
  // Selects value in list; a value it does not offer goes into its "Custom..." entry.
  static void SelectColor(QComboBox& list, int32_t value);

  // Shows the controls' font, size, bold and italic in the sample, font colour on background
  // colour, swapped on odd flash counts while "Flash" is ticked.
  void UpdateSample();
  // One step of Flasher: while "Flash" is ticked, counts one up and shows the sample again.
  void FlasherTimer();
  int FlashCount() const { return flashCount_; }

  QComboBox* cbFont;
  QComboBox* cbSize;
  QCheckBox* cbBold;
  QCheckBox* cbItalic;
  QCheckBox* cbFlash;
  QComboBox* cbColor1;  // font colour
  QComboBox* cbColor2;  // background colour
  QLabel* Sample;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  // 750 ms; runs while the dialog is shown. Tests may shorten it.
  QTimer* Flasher;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // A colour list's "Custom..." entry chosen: the colour dialog picks its colour.
  void PickCustomColor(QComboBox& list);

  std::string original_;
  // original_'s items, as CellFormatItems reads them.
  std::vector<std::string> items_;
  int flashCount_ = 0;
};
