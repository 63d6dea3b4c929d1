// The instrument editor against the list server: the sorted tree and its panel, the group and
// asset dialogs both ways, what Save sends and when the tree shows it, the editor opened on a
// security, a security deleted while open, and the bond lookup against the lookup stand-in.
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <functional>
#include <limits>

#include "backoffice/instruments/AddInstrumentAssetFm.h"
#include "backoffice/instruments/AddInstrumentGroupFm.h"
#include "backoffice/instruments/InstrumentEditorFm.h"
#include "backoffice/instruments/bb_lookup.h"
#include "framework/protocol/DListDefs.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/backoffice/BackOfficeServer.h"
#include "tests/backoffice/LookupStandIn.h"
#include "tests/backoffice/SaveOutcome.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

// The tests build groups and securities as records, write them to the server's data folder, start
// server and client, and then drive the editor's tree, its panel and its two dialogs. A modal
// dialog blocks its caller, so the steps for it are registered before the click that opens it.
// Edits leave as messages that can be checked at once, while the list and the tree follow only
// with the server's notice and have to be waited for. The fixture writes its lists but leaves
// Start to each test, so that a test can write further records first. The last fixture adds a
// lookup server for the bond data.
std::unique_ptr<TInstrumentGroup> Group(uint32_t id, const std::string& name,
                                        const std::string& gsName = "") {
  auto group = std::make_unique<TInstrumentGroup>();
  group->GroupId = id;
  group->Description = name;
  group->GreenScreenGroupName = gsName;
  return group;
}

// The values are chosen so that stored and derived ones can be told apart. The ticker T103 differs
// from the label "GBP 3Y", so a composed label is recognisable, and the curve is EUR even in a
// group whose name would give GBP.
std::unique_ptr<TSecurityDefinition> Security(uint32_t id, uint32_t group,
                                              const std::string& label) {
  auto security = Definition(id, label, 0, group);
  security->Description = label + " bond";
  security->Ticker = "T" + std::to_string(id);
  security->BondClass = "SNR";
  security->Term = "5";
  security->DefaultAmount = "10";
  security->ISIN = "XS0000000001";
  security->YearCalc = 2;
  security->Curve = "EUR";
  return security;
}

class InstrumentEditorFmTest : public BackOfficeServerTest {
 protected:
  void SetUp() override {
    // The base has to be set up first, as the lists below are written to its data folder.
    BackOfficeServerTest::SetUp();
    // The file order is neither the order of the keys' names nor that of the tree, so a sorted
    // tree cannot come about by chance. Byte 0x80 is the euro sign in Windows-1252.
    groups_.push_back(Group(1, "Sterling gbp", "GBPSNRFRN"));
    groups_.push_back(Group(2, "ABC", "DSNRFIXED"));
    groups_.push_back(Group(3, "\x80 Senior"));
    // Stored in lower case on purpose: the dialog offers upper-case names, and an edit elsewhere
    // must not change this one.
    groups_.push_back(Group(4, "abd", "mygroup"));
    WriteListFile(DataFolder(), groups_);
    securities_.push_back(Security(101, 2, "ABC SUB 10Y"));
    securities_.push_back(Security(102, 2, "abc snr 5Y"));
    securities_.push_back(Security(103, 1, "GBP 3Y"));
    securities_.push_back(Security(104, 3, "EUR 7Y"));
    WriteListFile(DataFolder(), securities_);
    // Only group 2 gets an extension. Editing ABC therefore updates one, while editing abd has to
    // add one.
    auto extended = std::make_unique<TExtendedInstrumentGroup>();
    extended->GroupId = 2;
    extended->HighlightColor = 0x0000FF;
    // A colour that the dialog's list does not offer, used to check that saving does not replace
    // it.
    extended->BackgroundColor = 0x123456;
    extended->ExcelRange = "ABC_RANGE";
    WriteListFile(DataFolder(), {extended.get()});
  }
  // Flattens the tree into one list with each security indented by two blanks under its group, so
  // that order and nesting are compared in one go.
  static QStringList Nodes(const TInstrumentEditorForm& form) {
    QStringList texts;
    for (int k = 0; k < form.TV->topLevelItemCount(); ++k) {
      const QTreeWidgetItem* group = form.TV->topLevelItem(k);
      texts << group->text(0);
      for (int c = 0; c < group->childCount(); ++c) texts << "  " + group->child(c)->text(0);
    }
    return texts;
  }
  // Securities are children of the groups, so the search has to be recursive. It gives the first
  // exact match, or null when there is none, which tests use to show that a node is gone.
  static QTreeWidgetItem* Node(const TInstrumentEditorForm& form, const QString& text) {
    const auto found = form.TV->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  std::vector<std::unique_ptr<TInstrumentGroup>> groups_;
  std::vector<std::unique_ptr<TSecurityDefinition>> securities_;
};

// A euro sign or "eur" in either case gives EUR, and a pound sign (0xA3) or "gbp" gives GBP. A
// name with both gets EUR, so the euro is decided first, and "US Names", with neither, gets USD.
TEST(DefaultCurveTest, FollowsTheGroupsName) {
  // clang-format off
  const struct { const char* description; const char* curve; } rows[] = {
    {"\x80 Senior",     "EUR"}, {"Senior eur",    "EUR"}, {"\xA3 Tier 1", "GBP"},
    {"subordinated gbp", "GBP"}, {"US Names",     "USD"}, {"eur and gbp", "EUR"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.description);
    EXPECT_EQ(DefaultCurve(row.description), row.curve);
  }
}

// Choosing a group, a security or nothing leaves the window's size as it opened, and a long group
// name shows whole from its start.
TEST_F(InstrumentEditorFmTest, TheWindowKeepsItsSizeAndGroupNamesShowWhole) {
  // Writes the whole group list again with a fifth, long name. This has to come before Start,
  // which loads it.
  groups_.push_back(Group(5, "Consumer & Telecom USD", "CONSUMERTELECOMUSD"));
  WriteListFile(DataFolder(), groups_);
  Start();
  TInstrumentEditorForm form(nullptr);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QSize opened = form.size();
  // clang-format off
  const struct { const char* name; const char* node; bool group; } rows[] = {
    {"a security",         "GBP 3Y",                 false},
    {"a long group name",  "Consumer & Telecom USD", true},
    {"another security",   "ABC SUB 10Y",            false},
    {"nothing",            nullptr,                  false},
    {"a short group name", "ABC",                    true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A null item clears the selection, so the case with nothing chosen runs between a security
    // and a group and would show a panel that collapses.
    form.TV->setCurrentItem(row.node != nullptr ? Node(form, row.node) : nullptr);
    // Lets a pending layout change happen before the size is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.size(), opened);
    if (!row.group) {
      // A security's names show from their starts too.
      if (row.node != nullptr) {
        // A line edit scrolls to its cursor, and setting a text leaves the cursor at the end. At
        // position 0 the start of a long text is what shows.
        EXPECT_EQ(form.edtInstName->cursorPosition(), 0);
      }
      continue;
    }
    for (QLineEdit* edit : {form.edtGroupName, form.edtGSGroupName}) {
      EXPECT_EQ(edit->cursorPosition(), 0);
      // A line edit draws its text 2 pixels inside its frame's contents.
      EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()) + 4,
                edit->contentsRect().width())
          << edit->text().toStdString();
    }
    if (row.name == std::string("a long group name")) {
      SaveScreenshot(form, QStringLiteral("InstrumentEditorFormLongGroup"));
    }
  }
  form.TV->setCurrentItem(Node(form, "GBP 3Y"));
  SaveScreenshot(form, QStringLiteral("InstrumentEditorFormAsset"));
}

// "abc snr" comes before "ABC SUB" and "abd" before "Sterling gbp" only when case is ignored; by
// byte value, capitals would come first in both pairs.
TEST_F(InstrumentEditorFmTest, TheTreeIsSortedWithoutCaseAndThePanelShowsTheSelection) {
  Start();
  TInstrumentEditorForm form(nullptr);
  EXPECT_EQ(Nodes(form), (QStringList{"ABC", "  abc snr 5Y", "  ABC SUB 10Y", "abd", "Sterling gbp",
                                      "  GBP 3Y", QString::fromUtf8("\u20AC Senior"), "  EUR 7Y"}));
  // The first node is selected: a group.
  EXPECT_FALSE(form.pnlGrp->isHidden());
  // Asks whether the panel is hidden rather than visible, because no child of a form that has not
  // been shown counts as visible.
  EXPECT_TRUE(form.pnlInst->isHidden());
  EXPECT_EQ(form.edtGroupName->text(), "ABC");
  EXPECT_EQ(form.edtGSGroupName->text(), "DSNRFIXED");
  EXPECT_FALSE(form.edtGroupName->isEnabled());
  form.TV->setCurrentItem(Node(form, "GBP 3Y"));
  EXPECT_TRUE(form.pnlGrp->isHidden());
  EXPECT_EQ(form.edtLabel->text(), "GBP 3Y");
  EXPECT_EQ(form.cbTier->currentText(), "SNR");
  EXPECT_EQ(form.lblInstID->text(), "103");
  form.show();
  form.TV->expandAll();
  SaveScreenshot(form, QStringLiteral("InstrumentEditorForm"));

  // Find goes forward from the selection; Next and Previous from the next or previous group.
  form.TV->setCurrentItem(form.TV->topLevelItem(0));
  // Typing searches at once. Each longer or different text goes on from the node found last, so
  // the order of these three searches matters.
  form.edtFindName->setText("abc s");
  EXPECT_EQ(form.TV->currentItem()->text(0), "abc snr 5Y");
  form.edtFindName->setText("ABC SU");
  EXPECT_EQ(form.TV->currentItem()->text(0), "ABC SUB 10Y");
  // The search passes "Sterling gbp" on its way, although that name contains a g, so a match has
  // to be at the start of the text.
  form.edtFindName->setText("G");
  EXPECT_EQ(form.TV->currentItem()->text(0), "GBP 3Y");
  // The next group has no match: it stays selected.
  form.btnSearchNextClick();
  EXPECT_EQ(form.TV->currentItem()->text(0), QString::fromUtf8("\u20AC Senior"));
  // The group before the current one is "Sterling gbp". Its own name does not start with G, but
  // its security does, and that one is selected.
  form.btnSearchPreviousClick();
  EXPECT_EQ(form.TV->currentItem()->text(0), "GBP 3Y");
  EXPECT_EQ(form.edtLabel->text(), "GBP 3Y");
}

// The tag holds the key of the group being edited, or 0 for a new one, and keeps a group from
// clashing with itself. ABC (key 2) may become "abc", but abd (key 4) may not, because the name
// belongs to group 2 when case is ignored.
TEST_F(InstrumentEditorFmTest, GroupChecks) {
  Start();
  // clang-format off
  const struct { const char* name; const char* title; uint32_t tag; const char* text; const char* refusal; } rows[] = {
    {"blanks",              "Add Group",      0, "   ", "Missing Name"},
    {"abc while ABC exists", "Add Group",     0, "abc", "Name is already in use"},
    {"ABC saved as abc",    "Edit Group ABC", 2, "abc", nullptr},
    {"abd renamed abc",     "Edit Group abd", 4, "abc", "Name is already in use"},
    {"a new name",          "Add Group",      0, "XYZ", nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    TAddInstrumentGroup dialog;
    // Fills in by hand what the editor would set before opening the dialog, so the checks run
    // without a modal loop.
    dialog.setWindowTitle(row.title);
    dialog.Tag = row.tag;
    dialog.edtGroupName->setText(row.text);
    dialog.btnSaveClick();
    if (row.refusal == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Caption, "Error");
    EXPECT_EQ(boxes.Shown()[0].Text, row.refusal);
    // A dialog that has not been accepted or closed has the result Rejected, so this shows that
    // the refusal did not let it finish.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.focusWidget(), dialog.edtGroupName);
  }
}

TEST_F(InstrumentEditorFmTest, EditingAGroupKeepsALowerCaseGreenScreenNameAndAddsItsExtension) {
  Start();
  // This setting decides which extension fields the dialog shows. It must be set before the dialog
  // opens; with it off, the highlight and range fields are hidden and the inverted box stays.
  client_.ShowCurveOnMainScreen = false;
  TInstrumentEditorForm form(nullptr);
  form.TV->setCurrentItem(Node(form, "abd"));
  WhenDialogOpens<TAddInstrumentGroup>([](TAddInstrumentGroup& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Edit Group abd");
    // The stored "mygroup" is offered in upper case as the last entry. The list's search respects
    // case, so that entry is not the stored text and nothing is selected.
    EXPECT_EQ(dialog.cbGSGroupName->findText("MYGROUP"), dialog.cbGSGroupName->count() - 1);
    EXPECT_EQ(dialog.cbGSGroupName->currentIndex(), -1);
    EXPECT_TRUE(dialog.edtExcelRange->isHidden());
    EXPECT_TRUE(dialog.lblHighLight->isHidden());
    EXPECT_FALSE(dialog.cbInverted->isHidden());
    // Group 4 has no extension yet, so this tick is what makes the save add one.
    dialog.cbInverted->setChecked(true);
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  form.btnEditClick();
  const auto groups = Sent<TInstrumentGroup>(kMsgUpdateDListElems);
  ASSERT_EQ(groups.size(), 1u);
  // The name was not touched, so it goes back in its stored lower case instead of as the entry in
  // the list.
  EXPECT_EQ(groups[0]->GreenScreenGroupName, "mygroup");
  const auto added = Sent<TExtendedInstrumentGroup>(kMsgAddDListElem);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->GroupId, 4u);
  EXPECT_TRUE(added[0]->InvertedPrices);
  // The colour box was not used either; a new extension gets white as its background.
  EXPECT_EQ(added[0]->BackgroundColor, 0xFFFFFFu);
  // A name the user types goes in trimmed and upper-cased.
  client_.sent.clear();
  // Typed text is treated differently from text left alone: " perps " loses its blanks and is
  // upper-cased.
  WhenDialogOpens<TAddInstrumentGroup>([](TAddInstrumentGroup& dialog) {
    dialog.cbGSGroupName->setEditText(" perps ");
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  form.btnEditClick();
  ASSERT_EQ(Sent<TInstrumentGroup>(kMsgUpdateDListElems).size(), 1u);
  EXPECT_EQ(Sent<TInstrumentGroup>(kMsgUpdateDListElems)[0]->GreenScreenGroupName, "PERPS");
}

TEST_F(InstrumentEditorFmTest, AnExtensionKeepsAColourTheBoxLacks) {
  Start();
  client_.ShowCurveOnMainScreen = true;
  TInstrumentEditorForm form(nullptr);
  form.TV->setCurrentItem(Node(form, "ABC"));
  WhenDialogOpens<TAddInstrumentGroup>([](TAddInstrumentGroup& dialog) {
    EXPECT_FALSE(dialog.edtExcelRange->isHidden());
    // The stored 0x0000FF reads as red because the low byte of these colour numbers holds the red
    // part.
    EXPECT_EQ(dialog.cbHighLight->currentText(), "Red");
    EXPECT_EQ(dialog.cbGSGroupName->currentText(), "DSNRFIXED");
    SaveScreenshot(dialog, QStringLiteral("AddInstrumentGroup-edit"));
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  form.btnEditClick();
  // The extension of group 2 is already in the list, so it is updated, not added.
  const auto updated = Sent<TExtendedInstrumentGroup>(kMsgUpdateDListElems);
  ASSERT_EQ(updated.size(), 1u);
  // The list cannot show 0x123456, and the save must send the stored number back and not the
  // colour of some entry.
  EXPECT_EQ(updated[0]->BackgroundColor, 0x123456u);
  EXPECT_EQ(updated[0]->HighlightColor, 0x0000FFu);
  EXPECT_EQ(updated[0]->ExcelRange, "ABC_RANGE");
}

TEST_F(InstrumentEditorFmTest, ANewGroupAppearsOnlyWithTheServersAdd) {
  Start();
  TInstrumentEditorForm form(nullptr);
  WhenDialogOpens<TAddInstrumentGroup>([](TAddInstrumentGroup& dialog) {
    // A new group has no key yet that an extension could refer to, and the dialog hides that part.
    EXPECT_TRUE(dialog.pnlExtended->isHidden());
    dialog.edtGroupName->setText("New Group");
    dialog.cbGSGroupName->setEditText("perps");
    SaveScreenshot(dialog, QStringLiteral("AddInstrumentGroup-add"));
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  form.btnAddGroupClick();
  const auto added = Sent<TInstrumentGroup>(kMsgAddDListElem);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->GroupId, 0u);
  EXPECT_EQ(added[0]->Description, "New Group");
  EXPECT_EQ(added[0]->GreenScreenGroupName, "PERPS");
  // No events have been processed since the click, so the server's notice cannot have arrived and
  // the tree still has its four groups.
  EXPECT_EQ(form.TV->topLevelItemCount(), 4);
  ASSERT_TRUE(WaitFor([&] { return form.TV->topLevelItemCount() == 5; }));
  // The new node goes to the end. Sorted in, it would stand at index 2, between "abd" and
  // "Sterling gbp".
  EXPECT_EQ(form.TV->topLevelItem(4)->text(0), "New Group");
}

TEST_F(InstrumentEditorFmTest, AddingAnAssetComposesItsLabelAndDefaultsTheCurveFromTheGroup) {
  Start();
  TInstrumentEditorForm form(nullptr);
  // A security is selected, not a group: the new asset goes into the group of that security, key
  // 3, whose euro sign gives the default curve.
  form.TV->setCurrentItem(Node(form, "EUR 7Y"));
  WhenDialogOpens<TAddInstrumentAsset>([](TAddInstrumentAsset& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Add Asset");
    EXPECT_EQ(dialog.cbCurve->currentText(), "EUR");
    EXPECT_TRUE(dialog.btnRefresh->isHidden());
    dialog.edtTicker->setText("ABC");
    dialog.cbTier->setCurrentText("SNR");
    dialog.edtTerm->setText("5");
    EXPECT_EQ(dialog.edtLabel->text(), "ABC SNR 5Y");
    // The first entry of the tier list is blank. The label is put together again from ticker, tier
    // and term, and the empty tier leaves two blanks in "ABC  5Y".
    dialog.cbTier->setCurrentIndex(0);
    EXPECT_EQ(dialog.edtLabel->text(), "ABC  5Y");
    dialog.edtInstName->setText("ABC Senior");
    // The increment is sent as a whole number, and "1.5", which is none, goes out as 0.
    dialog.edtIncriment->setText("1.5");
    dialog.rb30365->setChecked(true);
    // Save refuses until the default amount is there.
    TMessageBoxScript boxes;
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, "Missing Default Amount");
    EXPECT_TRUE(dialog.isVisible());
    // The same dialog is completed and saved again, which shows that a refusal keeps what was
    // entered.
    dialog.edtDefaultAmount->setText("25");
    SaveScreenshot(dialog, QStringLiteral("AddInstrumentAsset-add"));
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  form.btnAddAssetClick();
  const auto added = Sent<TSecurityDefinition>(kMsgAddDListElem);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->SecurityId, 0u);
  EXPECT_EQ(added[0]->InstrumentGroupId, 3u);
  EXPECT_EQ(added[0]->BoardLabel, "ABC  5Y");
  EXPECT_EQ(added[0]->PipsIncrement, 0);
  EXPECT_EQ(added[0]->YearCalc, 5u);
  EXPECT_EQ(added[0]->Curve, "EUR");
  EXPECT_EQ(added[0]->DefaultAmount, "25");
}

// What the server and the calculations read as a number must read as one; the dialog stays open on
// the box at fault. Empty bond fields belong to no bond and pass.
TEST(AddAssetChecksTest, NumbersAreRefusedWhereTheyAreReadAsNumbers) {
  // clang-format off
  const struct { const char* box; const char* typed; const char* refusal; } rows[] = {
    {"edtDefaultAmount", "ten",   "Default Amount must be a number"},
    {"edtDefaultAmount", "10MM",  "Default Amount must be a number"},
    {"edtTerm",          "abc",   "Term must be a whole number of years"},
    {"edtTerm",          "5Y",    "Term must be a whole number of years"},
    {"edtTerm",          "-5",    "Term must be a whole number of years"},
    {"edtFrequency",     "2.5",   "Frequency must be a whole number"},
    {"edtSpread",        "wide",  "Spread must be a number"},
    {"edtCoupon",        "5%",    "Coupon must be a number"},
    {"edtRedemption",    "par",   "Redemption must be a number"},
    {"edtTerm",          " 10 ",  nullptr},
    {"edtTerm",          "",      nullptr},
    {"edtDefaultAmount", "2.5",   nullptr},
    {"edtCoupon",        "-0.25", nullptr},
    {"edtFrequency",     "",      nullptr},
    {"edtISIN",          "abc",   nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.box) + " \"" + row.typed + "\"");
    TMessageBoxScript boxes;
    TAddInstrumentAsset dialog;
    // Every checked box first gets an acceptable value, so the one set from the table is the only
    // possible cause of a refusal.
    dialog.edtInstName->setText("ABC Senior");
    dialog.edtLabel->setText("ABC SNR 5Y");
    dialog.edtDefaultAmount->setText("10");
    dialog.edtTerm->setText("5");
    dialog.edtFrequency->setText("4");
    dialog.show();
    // The table names the box by its object name. A name that no longer fits stops the case here
    // instead of testing nothing.
    auto* edit = dialog.findChild<QLineEdit*>(row.box);
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromLatin1(row.typed));
    dialog.btnSaveClick();
    // A null refusal stands for a save that goes through; otherwise the text is expected and the
    // box at fault is handed over with it.
    EXPECT_TRUE(SaveOutcome(boxes, dialog, row.refusal, edit));
  }
}

// Two modal dialogs run one after the other inside a single Execute: the asset dialog first, then
// the editor with the security selected. The test has to end both, or Execute would not return.
TEST_F(InstrumentEditorFmTest, OpenedOnASecurityTheAssetDialogComesAtOnceAndCancelKeepsTheEditor) {
  Start();
  const TSecurityDefinition* security = client_.GetSecurityDefinitionDList()->FindElem(103);
  ASSERT_NE(security, nullptr);
  // Set only when the editor really opens, because the expectations inside its steps would be
  // skipped unnoticed if it did not.
  bool editorSeen = false;
  WhenDialogOpens<TAddInstrumentAsset>([&](TAddInstrumentAsset& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Edit Asset GBP 3Y bond");
    EXPECT_EQ(dialog.edtLabel->text(), "GBP 3Y");
    EXPECT_FALSE(dialog.btnRefresh->isHidden());
    EXPECT_TRUE(dialog.rbA365->isChecked());
    // The stored curve is shown. The default for the group "Sterling gbp" would be GBP, so the
    // default is not applied to an existing asset.
    EXPECT_EQ(dialog.cbCurve->currentText(), "EUR");
    dialog.btnRefreshClick();
    SaveScreenshot(dialog, QStringLiteral("AddInstrumentAsset-edit"));
    // Registered while the asset dialog is still open, since the click on Cancel is what brings
    // the editor up.
    WhenDialogOpens<TInstrumentEditorForm>([&](TInstrumentEditorForm& editor) {
      editorSeen = true;
      EXPECT_EQ(editor.TV->currentItem()->text(0), "GBP 3Y");
      editor.reject();
    });
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
  });
  TInstrumentEditorForm::Execute(security);
  EXPECT_TRUE(editorSeen);
  const auto refresh = Sent<TSystemParameter>(kMsgAddDListElem);
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0]->Name, "RefreshGSPrice");
  EXPECT_EQ(refresh[0]->Value, "103");
  EXPECT_TRUE(refresh[0]->IsNumber);
  EXPECT_EQ(refresh[0]->Description, "Refresh this price on GS and then delete the SP");
  // The refresh request is the only change: neither Cancel nor closing the editor sent the
  // security.
  EXPECT_EQ(ChangesSent(), 1u);
}

TEST_F(InstrumentEditorFmTest, EditingASecurityWritesItBackAndTheTreeFollows) {
  Start();
  TInstrumentEditorForm form(nullptr);
  form.TV->setCurrentItem(Node(form, "GBP 3Y"));
  WhenDialogOpens<TAddInstrumentAsset>([](TAddInstrumentAsset& dialog) {
    // Filling does not compose the label; a change does.
    EXPECT_EQ(dialog.edtLabel->text(), "GBP 3Y");
    // The first change to a part replaces the stored label by one composed of ticker, tier and
    // term: T103, SNR and 4 give "T103 SNR 4Y".
    dialog.edtTerm->setText("4");
    EXPECT_EQ(dialog.edtLabel->text(), "T103 SNR 4Y");
    QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
  });
  form.btnEditClick();
  // A copy went: the list shows the change with the server's notice, not before.
  EXPECT_EQ(client_.GetSecurityDefinitionDList()->FindElem(103)->BoardLabel, "GBP 3Y");
  const auto updated = Sent<TSecurityDefinition>(kMsgUpdateDListElems);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0]->SecurityId, 103u);
  EXPECT_EQ(updated[0]->BoardLabel, "T103 SNR 4Y");
  EXPECT_EQ(updated[0]->InstrumentGroupId, 1u);
  EXPECT_EQ(updated[0]->YearCalc, 2u);
  // The node gets its new text when the server's notice arrives, with the editor still open.
  ASSERT_TRUE(WaitFor([&] { return Node(form, "T103 SNR 4Y") != nullptr; }));
}

// Dates the pickers cannot show read "??", no date reads blank, and a Save without an edit sends
// the security back as the server holds it: no date is put in range, none loses its time of day.
TEST_F(InstrumentEditorFmTest, ASaveWithoutAnEditKeepsDatesThePickersCannotShow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    double value;
    const char* shown;  // the picker's text
  };
  // clang-format off
  const Row rows[] = {
    {"far past",        -1e10,    "??"},
    {"far future",      1e10,     "??"},
    {"not a number",    nan,      "??"},
    {"infinity",        -inf,     "??"},
    {"before year 1",   -693594,  "??"},
    {"after year 9999", 2958466,  "??"},
    {"none",            0,        " "},
    {"with its time",   46000.75, "9-Dec-2025"},
  };
  // clang-format on
  // Dates out of the calendar travel in the compact form only: these come wrapped.
  std::vector<std::unique_ptr<TSecurityDefinition>> hostile;
  std::vector<std::unique_ptr<TDListElemWrapper>> wrapped;
  // Keys run from 200 in table order, so key - 200 is the index of the stored record, and the
  // label "H200" finds the node of the first row.
  uint32_t id = 200;
  for (const Row& row : rows) {
    hostile.push_back(Security(id, 1, "H" + std::to_string(id)));
    TSecurityDefinition& stored = *hostile.back();
    // Makes the callable date count as well, so that all five pickers are covered.
    stored.Callable = true;
    // All five dates get the same value, which lets one expected text serve for each picker. In
    // the last row 46000.75 is 9 Dec 2025 at 18:00, and a picker that shows only the day must not
    // cost it the time.
    stored.IssueDate = stored.FirstCouponDate = stored.MaturityDate = stored.SettlementDate =
        stored.CallableDate = row.value;
    wrapped.push_back(TDListElemWrapper::Wrap(stored, 1, stored.ClassId(), id));
    ++id;
  }
  WriteListFile(DataFolder(), wrapped);
  Start();
  TInstrumentEditorForm form(nullptr);
  id = 200;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The record in the test's own vector is the yardstick; it does not change when the server
    // stamps its copy after a save.
    const TSecurityDefinition& stored = *hostile[id - 200];
    form.TV->setCurrentItem(Node(form, QString::fromStdString("H" + std::to_string(id))));
    ++id;
    WhenDialogOpens<TAddInstrumentAsset>([&](TAddInstrumentAsset& dialog) {
      for (QDateEdit* picker : {dialog.dtIssue, dialog.dtFirstCoupon, dialog.dtMaturity,
                                dialog.dtSettlement, dialog.dtCallable}) {
        EXPECT_EQ(picker->text(), row.shown) << picker->objectName().toStdString();
      }
      if (std::string(row.name) == "far past") SaveScreenshot(dialog, "EditAssetUnshownDates");
      QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    });
    client_.sent.clear();
    {
      TMessageBoxScript boxes;
      form.btnEditClick();
      // Dates the pickers cannot show are named as kept; "none" is ordinary.
      const bool ordinary = row.value == 0 || std::string(row.name) == "with its time";
      // The notice is expected with all five names or not at all, since the dates share one value.
      // Neither a blank date nor a time of day counts as unshown.
      EXPECT_TRUE(KeptNotice(boxes, ordinary ? ""
                                             : "Issue Date, First Coupon Date, Maturity Date, "
                                               "Settlement Date, Callable Date"));
    }
    for (const auto& updated : Sent<TSecurityDefinition>(kMsgUpdateDListElems)) {
      // Compares the serialized forms, because comparing the dates as numbers would fail for NaN,
      // which is not equal to itself.
      EXPECT_TRUE(updated->SerializedEquals(&stored)) << "a Save without an edit changed the security";
    }
    // A date picked replaces the stored one; the others stay.
    WhenDialogOpens<TAddInstrumentAsset>([&](TAddInstrumentAsset& dialog) {
      // One date out of five is changed, to show that the stored values are kept picker by picker
      // and not for the record as a whole.
      dialog.dtMaturity->setDate(QDate(2030, 6, 20));
      QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    });
    client_.sent.clear();
    {
      TMessageBoxScript boxes;
      form.btnEditClick();
    }
    const auto picked = Sent<TSecurityDefinition>(kMsgUpdateDListElems);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]->MaturityDate, EncodeDateTime({2030, 6, 20}));
    // Compares the bytes of the double, so that a stored NaN matches itself and any rounding of
    // the others is noticed.
    EXPECT_EQ(std::memcmp(&picked[0]->IssueDate, &row.value, sizeof row.value), 0);
  }
}

// Every member the asset dialog cannot show, or shows and the user leaves alone, goes back as it
// came; the notice names the fields kept unshown, and an ordinary record has none. An edited box
// is sent as edited.
TEST_F(InstrumentEditorFmTest, ASaveWithoutAnEditKeepsEveryMemberAsStored) {
  using S = TSecurityDefinition;
  // 65531 letters and four bytes of line breaks make 65535 bytes. A single-line box cannot show
  // the breaks, so the name counts as kept.
  const std::string lines = std::string(65535 - 4, 'n') + "\r\n\r\n";
  struct Row {
    const char* name;
    // Turns an ordinary security into the one for the row. Some of these functions refer to the
    // long text above, which has to outlive the table.
    std::function<void(S&)> hostile;
    const char* kept;  // the fields the notice names; nullptr: no notice
  };
  // clang-format off
  const Row rows[] = {
    {"ordinary",                 [](S&) {},                                              nullptr},
    {"a 64 KiB name of lines",   [&](S& s) { s.Description = lines; },                   "Name"},
    {"a ticker of two lines",    [](S& s) { s.Ticker = "AB\rCD\nEF"; },                  "Ticker"},
    {"a tier the list lacks",    [](S& s) { s.BondClass = "JUNIOR"; },                   "Tier"},
    {"a curve the list lacks",   [](S& s) { s.Curve = "JPY"; },                          "Curve"},
    {"a year calculation of 2^32-1",
                                 [](S& s) { s.YearCalc = 4294967295u; },                 "Year Calculation"},
    {"texts that are no numbers",
     [](S& s) { s.Frequency = "x"; s.Spread = "1e400"; s.Coupon = "nan"; s.Redemption = "-0";
                // Only "inf" and "nan" are named as kept; the other texts can be shown as they
                // are. Left alone, they all go back unchanged, although the checks of Save refuse
                // such texts when they are typed.
                s.Term = std::string(10000, '9'); s.DefaultAmount = "inf"; },              "Default Amount, Coupon"},
    {"empty texts",
     [](S& s) { s.Description = ""; s.DefaultAmount = ""; s.Ticker = "";
                // Empty texts are shown faithfully, so there is no notice. An existing asset may
                // keep an empty default amount, whereas a new one is refused without it.
                s.Curve = ""; s.BondClass = ""; },                                        nullptr},
    {"control bytes and bytes Windows-1252 leaves undefined",
     [](S& s) { s.RefEntity = "\x81\x8D\x8F\x90\x9D"; s.RefObligation = "\x01\x7F"; },  "RefOb, RefEnt"},
    {"integers at their extremes",
     [](S& s) { s.PipsIncrement = std::numeric_limits<int32_t>::min();
                // The smallest 32-bit integer and the largest unsigned one have to come back
                // exactly; a detour through a narrower or signed type would change them.
                s.YieldCalcMethod = 4294967295u; s.SYSTEM_UserID = 4294967295u; },       nullptr},
    {"several at once",
     [&](S& s) { s.Ticker = lines; s.RefObligation = "a\nb"; s.Curve = "x"; },                     "Ticker, RefOb, Curve"},
  };
  // clang-format on
  std::vector<std::unique_ptr<S>> hostile;
  uint32_t id = 300;
  for (const Row& row : rows) {
    hostile.push_back(Security(id, 1, "H" + std::to_string(id)));
    // Applied before wrapping, so the server loads the altered record and the vector keeps an
    // equal one for comparison.
    row.hostile(*hostile.back());
    ++id;
  }
  std::vector<std::unique_ptr<TDListElemWrapper>> wrapped;
  for (const auto& s : hostile)
    wrapped.push_back(TDListElemWrapper::Wrap(*s, 1, s->ClassId(), s->SecurityId));
  WriteListFile(DataFolder(), wrapped);
  Start();
  TInstrumentEditorForm form(nullptr);
  for (size_t k = 0; k < std::size(rows); ++k) {
    const Row& row = rows[k];
    SCOPED_TRACE(row.name);
    const S& stored = *hostile[k];
    form.TV->setCurrentItem(Node(form, QString::fromStdString("H" + std::to_string(300 + k))));
    WhenDialogOpens<TAddInstrumentAsset>(
        [&](TAddInstrumentAsset& dialog) { QTest::mouseClick(dialog.btnSave, Qt::LeftButton); });
    client_.sent.clear();
    {
      TMessageBoxScript boxes;
      form.btnEditClick();
      EXPECT_TRUE(KeptNotice(boxes, row.kept));
    }
    auto sent = Sent<S>(kMsgUpdateDListElems);
    // A save sends the security even when nothing was edited, so exactly one update is expected
    // and its content is what matters.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]->SerializedEquals(&stored))
        << "a Save without an edit changed the security";
    // An edited box is sent as edited, the rest as stored (the server's stamp of the first save
    // included).
    const S* element = nullptr;
    // The server stamps what it saves, so a difference from the stored record is the sign that its
    // notice has arrived. Without the wait, the second edit could start from the old element.
    ASSERT_TRUE(WaitFor([&] {
      element = client_.GetSecurityDefinitionDList()->FindElem(stored.SecurityId);
      return element != nullptr && !element->SerializedEquals(&stored);
    }));
    // A copy of the element as it now stands, with the new ISIN, is what the second save should
    // send. It is taken before the edit because the list's element changes with the next notice.
    std::unique_ptr<TSerializable> expected = element->Clone();
    static_cast<S&>(*expected).ISIN = "XS0000000099";
    WhenDialogOpens<TAddInstrumentAsset>([&](TAddInstrumentAsset& dialog) {
      dialog.edtISIN->setText("XS0000000099");
      QTest::mouseClick(dialog.btnSave, Qt::LeftButton);
    });
    client_.sent.clear();
    {
      TMessageBoxScript boxes;
      form.btnEditClick();
    }
    sent = Sent<S>(kMsgUpdateDListElems);
    ASSERT_EQ(sent.size(), 1u);
    // A changed ISIN must not disturb the fields kept unshown, so the whole record is compared
    // again.
    EXPECT_TRUE(sent[0]->SerializedEquals(expected.get()));
  }
}

// A number member naming no finite number reads "??" in the asset dialog and in the editor's
// panel, never "nan" or "inf"; the figures around it show as stored.
TEST_F(InstrumentEditorFmTest, NumbersThatAreNoFiguresReadAsUnshownInTheAssetAndItsPanel) {
  auto asset = Security(300, 1, "NWRAIL 3Y");
  // The five texts vary in capitals, sign, surrounding blanks and the bracketed form of NaN, so
  // recognising only "nan" and "inf" as written here would not be enough.
  asset->DefaultAmount = "nan";
  asset->Coupon = "NaN";
  asset->Spread = "+inf";
  asset->Redemption = " -Infinity ";
  asset->Frequency = "nan(1)";
  asset->Term = "3";
  std::vector<std::unique_ptr<TDListElemWrapper>> wrapped;
  wrapped.push_back(TDListElemWrapper::Wrap(*asset, 1, asset->ClassId(), asset->SecurityId));
  WriteListFile(DataFolder(), wrapped);
  Start();
  TInstrumentEditorForm form(nullptr);
  form.TV->setCurrentItem(Node(form, QStringLiteral("NWRAIL 3Y")));
  EXPECT_EQ(form.edtDefaultAmount->text(), "??") << "the panel";
  QStringList shown;
  WhenDialogOpens<TAddInstrumentAsset>([&](TAddInstrumentAsset& dialog) {
    for (const QLineEdit* box : {dialog.edtDefaultAmount, dialog.edtCoupon, dialog.edtSpread,
                                 dialog.edtRedemption, dialog.edtFrequency, dialog.edtTerm}) {
      shown.append(box->text());
    }
    SaveScreenshot(dialog, "EditAssetNumbersThatAreNoFigures");
    // Closes without saving, as only what is shown matters here.
    dialog.reject();
  });
  form.btnEditClick();
  EXPECT_EQ(shown, QStringList({"??", "??", "??", "??", "??", "3"}));
}

TEST_F(InstrumentEditorFmTest, ASecurityDeletedWhileOpenIsNotShownOrEdited) {
  Start();
  TInstrumentEditorForm form(nullptr);
  form.TV->setCurrentItem(Node(form, "EUR 7Y"));
  EXPECT_FALSE(form.pnlInst->isHidden());
  client_.GetSecurityDefinitionDList()->DeleteElem(
      *client_.GetSecurityDefinitionDList()->FindElem(104));
  // DeleteElem asks the server; the element leaves the list, and the node the tree, when the
  // notice comes back.
  ASSERT_TRUE(
      WaitFor([&] { return client_.GetSecurityDefinitionDList()->FindElem(104) == nullptr; }));
  // The node goes, and the panel shows it no more.
  EXPECT_EQ(Node(form, "EUR 7Y"), nullptr);
  // Which node becomes current after the deletion is left open: the panel may be hidden or show
  // another security, but not number 104.
  EXPECT_TRUE(form.pnlInst->isHidden() || form.lblInstID->text() != "104");
}

// An asset or group dialog open while the server deletes what it edits (or the asset's group)
// says so at its top; its Save says why it cannot save and sends nothing; the tree loses the
// nodes. A second deletion keeps what the first said.
TEST_F(InstrumentEditorFmTest, AnOpenEditorFollowsTheDeletionOfItsRecordAndItsGroup) {
  // The rows share one server, and their deletions stay. Each row therefore uses records that no
  // earlier row removed, and the order must be kept when rows are added.
  Start();
  // clang-format off
  const struct {
    const char* name; const char* node; std::vector<uint32_t> securities;
    // These are the nodes that must be gone afterwards. Deleting group 1 also takes "GBP 3Y" out
    // of the tree, although security 103 itself was not deleted.
    std::vector<uint32_t> groups; const char* said; std::vector<const char*> gone;
  } rows[] = {
    {"the asset",           "ABC SUB 10Y",  {101}, {},  "The asset was deleted on the server",         {"ABC SUB 10Y"}},
    {"the asset's group",   "GBP 3Y",       {},    {1}, "The asset's group was deleted on the server", {"Sterling gbp", "GBP 3Y"}},
    {"a group",             "abd",          {},    {4}, "The group was deleted on the server",         {"abd"}},
    {"the asset, then its group", "EUR 7Y", {104}, {3}, "The asset was deleted on the server",         {"EUR 7Y", "\x80 Senior"}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TInstrumentEditorForm form(nullptr);
    // The names in the table are Windows-1252 bytes, so the euro sign 0x80 has to be converted
    // before it can match the text of a node.
    form.TV->setCurrentItem(Node(form, FromCp1252(row.node)));
    ASSERT_NE(form.TV->currentItem(), nullptr);
    client_.sent.clear();
    TMessageBoxScript boxes;
    // The node decides whether the asset or the group dialog opens, so the steps take any modal
    // dialog and find its parts by object name.
    WhenModalOpens([&](QDialog& dialog) {
      for (const uint32_t key : row.securities) {
        TSecurityDefinitionClientDList& list = *client_.GetSecurityDefinitionDList();
        list.DeleteElem(*list.FindElem(key));
        // Each deletion is waited for before the next one starts. In the last row this puts the
        // asset's before its group's, which decides the message that stays.
        ASSERT_TRUE(WaitFor([&] { return list.FindElem(key) == nullptr; }));
      }
      for (const uint32_t key : row.groups) {
        TInstrumentGroupClientDList& list = *client_.GetInstrumentGroupDList();
        list.DeleteElem(*list.FindElem(key));
        ASSERT_TRUE(WaitFor([&] { return list.FindElem(key) == nullptr; }));
      }
      const auto* line = dialog.findChild<QLabel*>("lblRecordDeleted");
      ASSERT_NE(line, nullptr);
      EXPECT_TRUE(line->isVisible());
      EXPECT_EQ(line->text().toStdString(), row.said);
      if (std::string(row.name) == "the asset's group") {
        SaveScreenshot(dialog, "InstrumentEditorAssetDeleted");
      }
      // Save opens an error box and leaves the dialog open, so Cancel has to follow to end the
      // modal loop.
      QTest::mouseClick(dialog.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
      ASSERT_EQ(boxes.Count(), 1u);
      EXPECT_EQ(boxes.Shown()[0].Kind, TMessageBoxKind::Error);
      EXPECT_EQ(boxes.Shown()[0].Text, std::string(row.said) + ": it cannot be saved.");
      EXPECT_TRUE(dialog.isVisible());
      QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    });
    form.btnEditClick();
    // Only the deletions went.
    EXPECT_EQ(ChangesSent(), row.securities.size() + row.groups.size());
    for (const char* gone : row.gone) EXPECT_EQ(Node(form, FromCp1252(gone)), nullptr) << gone;
  }
}

// Serves two complete bonds that differ in day count and in being callable, and a third with two
// dates only, the second of which does not exist. An ISIN without rows serves as the unknown
// security.
class AssetLookupTest : public InstrumentEditorFmTest {
 protected:
  void SetUp() override {
    InstrumentEditorFmTest::SetUp();
    std::vector<TLookupRow> rows;
    for (const auto& [isin, dayCount, callable] :
         {std::tuple{"XS0000000365", "ACT/365", "Y"}, std::tuple{"XS0000000999", "ACT/999", "N"}}) {
      rows.push_back({isin, "Name", std::string("Bond ") + dayCount});
      rows.push_back({isin, "IssueDate", "03/15/2020"});
      rows.push_back({isin, "FirstCouponDate", "09/15/2020"});
      rows.push_back({isin, "MaturityDate", "03/15/2030"});
      rows.push_back({isin, "SettlementDate", "03/18/2020"});
      rows.push_back({isin, "DayCount", dayCount});
      rows.push_back({isin, "Coupon", "5.25"});
      rows.push_back({isin, "3003", callable});
      rows.push_back({isin, "1470", "03/15/2028"});
    }
    // The first date is good, and 29 Feb 2023 is none, as 2023 is not a leap year. The lookup thus
    // fails after it has already filled a box.
    rows.push_back({"XS00000BADDT", "IssueDate", "12/31/2024"});
    rows.push_back({"XS00000BADDT", "FirstCouponDate", "02/29/2023"});
    lookup_ = std::make_unique<TLookupStandIn>(rows);
  }
  std::unique_ptr<TLookupStandIn> lookup_;
};

TEST_F(AssetLookupTest, LookupFillsTheBondAndAFailureFillsNothing) {
  Start();
  // Set on the client directly, after Start, so no system parameter has to be written for it.
  client_.BloombergAddress = "127.0.0.1";
  // clang-format off
  const struct { const char* isin; const char* name; uint32_t yearCalc; bool callable; const char* box; } rows[] = {
    {"XS0000000365", "Bond ACT/365", 2, true,  nullptr},
    {"XS0000000999", "Bond ACT/999", 5, false, nullptr},
    {"XS0000000404", "",             1, false, nullptr},
    {"XS00000BADDT", "",             1, false, "'02/29/2023' is not a valid date"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.isin);
    TMessageBoxScript boxes;
    // The log is shared by all rows, and the unknown security is expected to leave exactly one
    // line.
    services_.lines.clear();
    TAddInstrumentAsset dialog;
    // Starts from 1, a value that neither day count gives, so a 1 after the lookup means that it
    // was left alone. ACT/365 gives 2, and the unrecognised ACT/999 gives 5.
    dialog.CheckYearCalc(1);
    dialog.edtISIN->setText(row.isin);
    dialog.show();
    const QSize before = dialog.size();
    QTest::mouseClick(dialog.btnLookup, Qt::LeftButton);
    // Showing the callable date takes the room it kept: the dialog keeps its size.
    dialog.layout()->activate();
    EXPECT_EQ(dialog.size(), before);
    if (row.callable) SaveScreenshot(dialog, QStringLiteral("AddInstrumentAsset-callable"));
    // The note has to be gone after success, an unknown security and a bad date alike.
    EXPECT_TRUE(dialog.BloombergStatusLbl->isHidden());
    EXPECT_EQ(dialog.edtInstName->text(), row.name);
    EXPECT_EQ(dialog.YearCalc(), row.yearCalc);
    EXPECT_EQ(dialog.rbA365->isChecked(), row.yearCalc == 2);
    // An asset saved with this button checked also has the value 5, so the number alone could not
    // show that ACT/999 leaves the button unchecked.
    EXPECT_EQ(dialog.rb30365->isChecked(), false);
    EXPECT_EQ(dialog.cbCallable->isChecked(), row.callable);
    if (row.callable) {
      EXPECT_EQ(dialog.dtCallable->date(), QDate(2028, 3, 15));
    }
    if (row.box != nullptr) {
      ASSERT_EQ(boxes.Count(), 1u);
      EXPECT_EQ(boxes.Shown()[0].Text, row.box);
      // The box came from the second date: the first was filled and stays.
      EXPECT_EQ(dialog.dtIssue->date(), QDate(2024, 12, 31));
    } else {
      EXPECT_EQ(boxes.Count(), 0u);
    }
    // An unknown security opens no box and changes no field; the log line is the only trace of it.
    if (std::string(row.isin) == "XS0000000404") {
      ASSERT_EQ(services_.lines.size(), 1u);
      EXPECT_NE(services_.lines[0].find("Unknown security XS0000000404"), std::string::npos);
    }
  }
}

}  // namespace
