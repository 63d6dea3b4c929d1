// The cell-format dialog: what a string selects and what OK writes back (the string as it came
// without a change; with one, each item the user did not set as it came), the sample and its
// flashing, and the real modal dialog answering OK and Cancel.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "desktop/CellLook.h"
#include "desktop/KeptValues.h"
#include "desktop/WinColors.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "trader/preferences/CellFormatFm.h"

namespace {

// A family the font list offers: the one this desktop draws by default, which has a blank.
std::string Family() { return ToCp1252(QFontInfo(QFont()).family()); }

TEST(CellFormatFm, AStringSelectsItsItemsAndOKWritesWhatTheControlsHold) {
  const std::string f = Family();
  std::string underscored = f;
  std::replace(underscored.begin(), underscored.end(), ' ', '_');
  const TCellFormatForm fresh;
  const std::string freshColors = std::to_string(clWindowText) + "," + std::to_string(clBtnFace);
  struct Row {
    const char* name;
    std::string text;
    bool fontSelected;
    const char* size;
    const char* color1;  // the colour lists' texts
    const char* color2;
  };
  // clang-format off
  const Row rows[] = {
    {"flash, red on white",     f + ",10,0,0,1,255,16777215",           true,  "10", "Red",          "White"},
    {"bold, italic and flash",  f + ",8,1,1,1,0,16777215",              true,  "8",  "Black",        "White"},
    {"underscores for blanks",  underscored + ",8,0,1,0,0,16777215",    true,  "8",  "Black",        "White"},
    {"size the list lacks",     f + ",12,1,0,0,0,16777215",             true,  "",   "Black",        "White"},
    {"font the list lacks",     "No Such Font Here,8,0,0,0,0,16777215", false, "8",  "Black",        "White"},
    {"system colours",          f + ",8,0,0,0,-16777208,-16777201",     true,  "8",  "Window Text",  "Button Face"},
    {"custom colour",           f + ",8,0,0,0,1193046,12632256",        true,  "8",  "Custom...",    "Silver"},
    {"extended colour",         f + ",8,0,0,0,15793151,0",              true,  "8",  "Cream",        "Black"},
    {"unusable colour kept",    f + ",8,0,0,0,red,255",                 true,  "8",  "Window Text",  "Red"},
    {"six items keep the background", f + ",10,0,0,0,255",              true,  "10", "Red",          "Button Face"},
    {"items past seven ignored", f + ",8,0,0,0,0,255,9,9",              true,  "8",  "Black",        "Red"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TCellFormatForm form;
    form.LoadFromString(row.text);
    EXPECT_EQ(form.OriginalString(), row.text);
    EXPECT_EQ(form.cbFont->currentIndex() >= 0, row.fontSelected);
    EXPECT_EQ(form.cbSize->currentText().toStdString(), row.size);
    EXPECT_EQ(form.cbColor1->currentText().toStdString(), row.color1);
    EXPECT_EQ(form.cbColor2->currentText().toStdString(), row.color2);
    // OK without a change gives the string as it came, whatever the controls could show.
    EXPECT_EQ(form.ResultString(), row.text);
    // Flash ticked or cleared: that item changes, every other item the controls could not show
    // comes back as it was; a background the string lacked is the list's, items past seven go.
    form.cbFlash->setChecked(!form.cbFlash->isChecked());
    std::vector<std::string> items = CellFormatItems(row.text);
    items[4] = items[4] == "1" ? "0" : "1";
    if (items.size() < 7) items.push_back(std::to_string(clBtnFace));
    std::string edited;
    for (size_t k = 0; k < 7; ++k) edited += (k > 0 ? "," : "") + items[k];
    EXPECT_EQ(form.ResultString(), edited);
  }

  // The items a control cannot show are the fields a notice names.
  {
    TCellFormatForm form;
    form.LoadFromString(f + ",12,2,0,0,red,255");
    EXPECT_EQ(KeptFields(form), (QStringList{"Size", "Bold", "Font Color"}));
    EXPECT_EQ(form.cbSize->placeholderText(), "??");
  }

  // Fewer than six items: the controls stay as a fresh dialog has them.
  for (const std::string& text : {std::string(), f + ",10,1,1,1", std::string("x")}) {
    SCOPED_TRACE(text);
    TCellFormatForm form;
    form.LoadFromString(text);
    EXPECT_EQ(form.ResultString(), fresh.ResultString());
    EXPECT_NE(fresh.ResultString().find(freshColors), std::string::npos);
  }
}

TEST(CellFormatFm, TheSampleShowsTheControlsAndSwapsItsColoursOnOddFlashCounts) {
  TCellFormatForm form;
  form.LoadFromString(Family() + ",10,1,1,0,255,16777215");
  const QFont font = form.Sample->font();
  EXPECT_EQ(ToCp1252(font.family()), Family());
  EXPECT_EQ(font.pointSize(), 10);
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  EXPECT_FALSE(font.strikeOut());
  const auto text = [&] { return form.Sample->palette().color(QPalette::WindowText); };
  const auto background = [&] { return form.Sample->palette().color(QPalette::Window); };
  const QColor red(255, 0, 0);
  const QColor white(255, 255, 255);
  EXPECT_EQ(text(), red);
  EXPECT_EQ(background(), white);

  // Not ticked: the ticks are not counted.
  form.FlasherTimer();
  EXPECT_EQ(form.FlashCount(), 0);
  EXPECT_EQ(text(), red);

  form.cbFlash->setChecked(true);
  form.FlasherTimer();
  EXPECT_EQ(form.FlashCount(), 1);
  EXPECT_EQ(text(), white);
  EXPECT_EQ(background(), red);
  EXPECT_FALSE(form.Sample->font().strikeOut());
  form.FlasherTimer();
  EXPECT_EQ(text(), red);
  form.FlasherTimer();
  EXPECT_EQ(text(), white);
  // Unticked on an odd count: the sample shows its own colours again.
  form.cbFlash->setChecked(false);
  EXPECT_EQ(text(), red);
  EXPECT_EQ(background(), white);

  // Every control change shows at once.
  form.cbSize->setCurrentText(QStringLiteral("8"));
  form.cbBold->setChecked(false);
  form.cbColor2->setCurrentText(QStringLiteral("Yellow"));
  EXPECT_EQ(form.Sample->font().pointSize(), 8);
  EXPECT_FALSE(form.Sample->font().bold());
  EXPECT_EQ(background(), QColor(255, 255, 0));
  EXPECT_EQ(form.Flasher->interval(), 750);
  EXPECT_FALSE(form.Flasher->isActive());
}

TEST(CellFormatFm, TheModalDialogGivesTheNewStringOnOKAndTheOldOneOnCancel) {
  const std::string f = Family();
  const std::string start = f + ",12,0,0,0,255,16777215";
  std::string s = start;
  bool flashing = false;
  WhenDialogOpens<TCellFormatForm>([&](TCellFormatForm& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Cell Format");
    EXPECT_EQ(dialog.cbSize->currentIndex(), -1);
    dialog.cbBold->setChecked(true);
    dialog.cbFlash->setChecked(true);
    dialog.Flasher->setInterval(5);
    flashing = QTest::qWaitFor([&] { return dialog.FlashCount() >= 3; });
    // The sample in its own colours for the picture.
    dialog.Flasher->stop();
    if (dialog.FlashCount() % 2 != 0) dialog.FlasherTimer();
    SaveScreenshot(dialog, QStringLiteral("CellFormatForm"));
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  {
    TMessageBoxScript boxes;
    EXPECT_TRUE(TCellFormatForm::Execute(s));
    // The size the list lacks is kept and named.
    EXPECT_TRUE(KeptNotice(boxes, "Size"));
  }
  EXPECT_TRUE(flashing);
  EXPECT_EQ(s, f + ",12,1,0,1,255,16777215");

  s = start;
  WhenDialogOpens<TCellFormatForm>([](TCellFormatForm& dialog) {
    dialog.cbBold->setChecked(true);
    dialog.cbSize->setCurrentText(QStringLiteral("10"));
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(TCellFormatForm::Execute(s));
  EXPECT_EQ(s, start);
}

}  // namespace
