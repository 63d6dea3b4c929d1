// The "Tab Editor" over names as the main window may hold them: OK without a change gives every
// name back byte for byte, a name the prompt cannot hold is offered as "??" and kept when that
// answer comes back unchanged, a renamed tab alone changes, and OK names the tabs it kept unshown
// (an ordinary list says nothing).
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "trader/preferences/TabEditorFm.h"

namespace {

using TNames = std::vector<std::string>;

const std::string& LongName() {
  static const std::string name = std::string(65536, 'n') + "\r\n" + std::string(10, 'm');
  return name;
}

std::string EveryByte() {
  std::string bytes;
  for (int c = 1; c < 256; ++c) {
    if (c != '\r' && c != '\n' && c != '\v' && c != '\f') {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

TEST(TabEditorFm, OKWithoutAChangeGivesEveryNameBackAsItCame) {
  struct Row {
    const char* name;
    TNames names;
    QStringList kept;
  };
  // clang-format off
  const Row rows[] = {
    {"ordinary",         {"Events", "Trades"},                   {}},
    {"none",             {},                                     {}},
    {"empty and blank",  {"", "  "},                             {}},
    {"a tab",            {"", "  ", "\t"},                       {"Tab 3"}},
    {"every byte",       {EveryByte(), "\xA3 deals"},            {"Tab 1"}},
    {"64 KiB with CRLF", {"Events", LongName()},                 {"Tab 2"}},
    {"line breaks",      {"a\rb", "c\nd", "e\vf", "ok"},       {"Tab 1", "Tab 2", "Tab 3"}},
    {"a long line",      {std::string(5000, 'w')},               {"Tab 1"}},
    {"twice the same",   {"Same", "Same"},                       {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTabEditorForm form;
    form.Load(row.names);
    EXPECT_EQ(form.Names(), row.names);
    EXPECT_EQ(form.KeptNames(), row.kept);

    // Through the real dialog: OK with no change, the notice naming the kept tabs.
    TMessageBoxScript boxes;
    TNames names = row.names;
    WhenDialogOpens<TTabEditorForm>(
        [](TTabEditorForm& editor) { QTest::mouseClick(editor.OKBtn, Qt::LeftButton); });
    TTabEditorForm::Execute(names);
    EXPECT_EQ(names, row.names);
    EXPECT_TRUE(KeptNotice(boxes, row.kept));
  }
}

TEST(TabEditorFm, EditingOneTabChangesThatNameAlone) {
  const TNames stored = {"Events", LongName(), "a\rb", "Trades"};
  struct Row {
    const char* name;
    int row;
    std::string answer;
    // The value the prompt offers.
    std::string offered;
    TNames names;
    QStringList kept;
  };
  // clang-format off
  const Row rows[] = {
    {"?? back unchanged",   1, "??",     "??",     stored,                                      {"Tab 2", "Tab 3"}},
    {"unshown renamed",     1, "Bonds",  "??",     {"Events", "Bonds", "a\rb", "Trades"},      {"Tab 3"}},
    {"ordinary renamed",    0, "Bids ",  "Events", {"Bids ", LongName(), "a\rb", "Trades"},    {"Tab 2", "Tab 3"}},
    {"same name again",     3, "Trades", "Trades", stored,                                      {"Tab 2", "Tab 3"}},
    {"blank answer",        2, "  ",     "??",     stored,                                      {"Tab 2", "Tab 3"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    boxes.AnswerText(row.answer);
    TTabEditorForm form;
    form.Load(stored);
    form.ListBox1->setCurrentRow(row.row);
    form.EditClick();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Value, row.offered);
    EXPECT_EQ(form.Names(), row.names);
    EXPECT_EQ(form.KeptNames(), row.kept);
  }

  // A name moved keeps its bytes, and the notice counts tabs where they now stand.
  TTabEditorForm form;
  form.Load(stored);
  form.ListBox1->setCurrentRow(1);
  form.MoveSelected(-1);
  EXPECT_EQ(form.Names(), (TNames{LongName(), "Events", "a\rb", "Trades"}));
  EXPECT_EQ(form.KeptNames(), (QStringList{"Tab 1", "Tab 3"}));
  // An added name the user typed is never counted kept.
  TMessageBoxScript boxes;
  boxes.AnswerText("New");
  form.AddClick();
  EXPECT_EQ(form.Names().back(), "New");
  EXPECT_EQ(form.KeptNames(), (QStringList{"Tab 1", "Tab 3"}));
}

}  // namespace
