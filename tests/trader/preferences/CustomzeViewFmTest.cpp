// The view dialog over a broker client with lists filled locally: visible groups kept, moved and
// ticked as their GroupIDString entries, terms, order, filter and switches, the eighteen sample
// cells and their editing through the cell-format dialog, flashing samples from pixels, palettes
// chosen and added (the requests read from what the client sent), and the real modal dialog.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/CellLook.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "framework/records/MemberAccess.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "trader/preferences/CellFormatFm.h"
#include "trader/preferences/CustomzeViewFm.h"

namespace {

// The eighteen members and the sample cell (row, column) of each.
struct TLookCell {
  // The same names are looked up on TClientTabSettings and TClientWindowPalette, so a name must
  // exist in both records: the helpers dereference the member found without a null check.
  const char* member;
  // Rows 2 to 5 run Old, New, Dfl, Trd and columns 1 to 4 run market amount, market price, blotter
  // amount, blotter price. FontDflBltAmt is therefore at row 4, column 3.
  int row;
  int column;
};
// clang-format off
const TLookCell kLookCells[] = {
  {"FontGrpName", 0, 0},   {"FontInstName", 1, 0},
  {"FontOldMktAmt", 2, 1}, {"FontNewMktAmt", 3, 1}, {"FontDflMktAmt", 4, 1}, {"FontTrdMktAmt", 5, 1},
  {"FontOldMktPrc", 2, 2}, {"FontNewMktPrc", 3, 2}, {"FontDflMktPrc", 4, 2}, {"FontTrdMktPrc", 5, 2},
  {"FontOldBltAmt", 2, 3}, {"FontNewBltAmt", 3, 3}, {"FontDflBltAmt", 4, 3}, {"FontTrdBltAmt", 5, 3},
  {"FontOldBltPrc", 2, 4}, {"FontNewBltPrc", 3, 4}, {"FontDflBltPrc", 4, 4}, {"FontTrdBltPrc", 5, 4},
};
// clang-format on

std::string DefaultFamily() { return ToCp1252(QFontInfo(QFont()).family()); }

// A usable cell-format string, told apart by its size and font colour.
std::string Look(int size, int32_t color, bool flash = false) {
  // The fields are family, size, bold, a fourth left at 0 here, flash, font colour and paper
  // colour. Look(9, 255) gives the family followed by ",9,0,0,0,255,16777215", which is red on
  // white.
  return DefaultFamily() + "," + std::to_string(size) + ",0,0," + (flash ? "1," : "0,") +
         std::to_string(color) + ",16777215";
}

std::unique_ptr<TInstrumentGroup> Group(uint32_t id, const std::string& description,
                                        bool deleted = false) {
  auto g = std::make_unique<TInstrumentGroup>();
  g->GroupId = id;
  g->Description = description;
  // A group marked deleted is still expected in the dialog's list, where it appears as "Gone"
  // behind the others.
  g->IsDeleted = deleted;
  return g;
}

// Builds a security that matters here for its term alone. An inactive one still contributes its
// term: the 3Y security is inactive and the dialog is expected to list 3Y.
std::unique_ptr<TSecurityDefinition> Termed(uint32_t id, const std::string& term,
                                            bool inactive = false) {
  auto d = Definition(id, "B" + std::to_string(id));
  d->Term = term;
  d->Inactive = inactive;
  return d;
}

std::unique_ptr<TClientWindowPalette> Palette(uint32_t id, const std::string& name, int size) {
  auto p = std::make_unique<TClientWindowPalette>();
  p->PaletteID = id;
  p->PaletteName = name;
  // One look goes into all the members, so the size alone tells which palette a cell was filled
  // from: 9 for Night, 11 for DEFAULT.
  for (const TLookCell& cell : kLookCells) SetMemberText(*p, cell.member, Look(size, 255));
  return p;
}

// Registers a services object over a local client before each test, so that forms built in the
// test find their groups, terms and palettes there. Requests the dialog makes are read back from
// client_.sent; answers from a server are played by calling Added, Updated or Deleted on the
// client.
class CustomzeViewFm : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before a form loads a tab: with no services registered the group and
    // palette lists stay empty and the terms box is hidden.
    SetMainServices(&services_);
    // Adding a palette is refused without this, before a name is even asked for.
    client_.IsLoggedOn = true;
    // Groups in this order; the dialog's lookups leave the list in key order.
    for (const auto& g :
         {Group(3, "Three"), Group(12, "Twelve"), Group(7, "Seven"), Group(20, "Gone", true)}) {
      client_.Put(*client_.GetInstrumentGroupDList(), *g);
    }
    // "5Y" and "5y" differ in case alone and must come out as one entry, so these four securities
    // give three terms: 5Y, 10Y and 3Y.
    for (const auto& d :
         {Termed(1, "5Y"), Termed(2, "10Y"), Termed(3, "5y"), Termed(4, "3Y", true)}) {
      client_.Put(*client_.GetSecurityDefinitionDList(), *d);
    }
    // Night comes first, so it is index 0 in the palette box and DEFAULT is index 1. The
    // upper-case name lets the add tests type it in another case.
    for (const auto& p : {Palette(40, "Night", 9), Palette(41, "DEFAULT", 11)}) {
      client_.Put(*client_.GetClientWindowPaletteDList(), *p);
    }
  }
  // The registered pointer is cleared while services_ still exists; the fixture's members are
  // destroyed after TearDown.
  void TearDown() override { SetMainServices(nullptr); }

  // A tab whose eighteen looks differ from one another.
  static std::unique_ptr<TClientTabSettings> Tab(const std::string& groups,
                                                 const std::string& terms = "") {
    auto tab = std::make_unique<TClientTabSettings>();
    tab->GroupIDString = groups;
    tab->Terms = terms;
    for (int i = 0; i < static_cast<int>(std::size(kLookCells)); ++i) {
      // FontGrpName gets size 8 and colour 100, FontTrdBltPrc size 25 and colour 117. Two members
      // swapped on loading or saving would therefore show up as a mismatch.
      SetMemberText(*tab, kLookCells[i].member, Look(8 + i, 100 + i));
    }
    return tab;
  }

  // Turns a check list into strings such as "+Seven" or "-Three", so one comparison covers order,
  // caption and tick together.
  static std::vector<std::string> Entries(const QListWidget& list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list.count(); ++i) {
      entries.push_back((list.item(i)->checkState() == Qt::Checked ? "+" : "-") +
                        ToCp1252(list.item(i)->text()));
    }
    return entries;
  }

  // The palettes sent, as the server gets them, under msgId (add or update).
  std::vector<std::unique_ptr<TClientWindowPalette>> SentPalettes(uint16_t msgId) const {
    std::vector<std::unique_ptr<TClientWindowPalette>> palettes;
    for (const auto& s : client_.sent) {
      if (s.msgId != msgId) continue;
      // Add and update messages both carry the palette inside a list element wrapper, but in
      // different message classes. A msgId other than the add one is read as an update; casting to
      // a reference makes a wrong class throw instead of passing unseen.
      const TSerializable* elem = nullptr;
      if (msgId == kMsgAddDListElem) {
        elem = dynamic_cast<const TDLSMsgAddDListElem&>(*s.msg).Elem.Get();
      } else {
        elem = dynamic_cast<const TDLSMsgUpdateDListElems&>(*s.msg).Elem.Get();
      }
      // Unwrapping works on a clone, so the message recorded in client_.sent stays as it was sent
      // and the same request can be read again later in a test.
      auto wrapper = elem->Clone();
      auto unwrapped = dynamic_cast<TDListElemWrapper&>(*wrapper).UnwrapElem();
      // Ownership moves from the unwrapped element to the vector under the concrete type.
      palettes.emplace_back(dynamic_cast<TClientWindowPalette*>(unwrapped.release()));
    }
    return palettes;
  }

  // Declared before services_, which is built with its address: members are constructed in this
  // order and destroyed in reverse, so the client outlives the services.
  TTestBrokerClient client_;
  TTestMainServices services_{&client_};
};

// Each row loads a fresh form, edits it and saves over the same tab. Listed groups come first in
// their stored order and ticked, the remaining ones follow unticked in key order. A minus sign
// belongs to the stored entry and does not untick it: "-12,7" shows both groups ticked, and 12
// keeps its minus when moved.
TEST_F(CustomzeViewFm, VisibleGroupsKeepTheirEntriesAsTheyStood) {
  struct Row {
    const char* name;
    std::string groups;
    std::vector<std::string> shown;  // "+" ticked, "-" not, in list order
    std::function<void(TCusomizeViewForm&)> edit;
    std::string saved;
  };
  // Returns a function that makes the given row current; the up and down buttons act on the
  // current row, so it has to run before them.
  const auto select = [](int row) {
    return [row](TCusomizeViewForm& f) { f.clbVisibleGroups->setCurrentRow(row); };
  };
  // For "-12,7": 12 and 7 as stored, then 3 and 20 in key order. Group 20 is listed although it is
  // marked deleted.
  const std::vector<std::string> standard = {"+Twelve", "+Seven", "-Three", "-Gone"};
  // clang-format off
  const Row rows[] = {
    {"kept",                  "-12,7",    standard, [](TCusomizeViewForm&) {},                       "-12,7"},
    {"7 moved up",            "-12,7",    standard, [&](TCusomizeViewForm& f) { select(1)(f); f.btnUpClick(); },   "7,-12"},
    {"12 moved down",         "-12,7",    standard, [&](TCusomizeViewForm& f) { select(0)(f); f.btnDownClick(); }, "7,-12"},
    {"first stays up",        "-12,7",    standard, [&](TCusomizeViewForm& f) { select(0)(f); f.btnUpClick(); },   "-12,7"},
    {"last stays down",       "-12,7",    standard, [&](TCusomizeViewForm& f) { select(3)(f); f.btnDownClick(); }, "-12,7"},
    {"3 ticked below",        "-12,7",    standard, [](TCusomizeViewForm& f) { f.clbVisibleGroups->item(2)->setCheckState(Qt::Checked); }, "-12,7,3"},
    {"3 ticked, moved first", "-12,7",    standard, [&](TCusomizeViewForm& f) {
        f.clbVisibleGroups->item(2)->setCheckState(Qt::Checked);
        // Two clicks take Three from row 2 to row 0. The second click works because the selection
        // follows the moved entry to row 1.
        select(2)(f); f.btnUpClick(); f.btnUpClick(); }, "3,-12,7"},
    // Untouched, the entries go back as they came.
    {"unknown id kept",       "-12,99,7", standard, [](TCusomizeViewForm&) {},                       "-12,99,7"},
    {"no number kept",        "-12,x,7",  standard, [](TCusomizeViewForm&) {},                       "-12,x,7"},
    {"blanks split entries",  "-12, 7",   standard, [](TCusomizeViewForm&) {},                       "-12, 7"},
    {"repeated listed once",  "7,-7",     {"+Seven", "-Three", "-Twelve", "-Gone"}, [](TCusomizeViewForm&) {}, "7,-7"},
    // Changed, the list is what it ticks.
    {"unknown id dropped",    "-12,99,7", standard, [](TCusomizeViewForm& f) { f.clbVisibleGroups->item(2)->setCheckState(Qt::Checked); }, "-12,7,3"},
    {"no number dropped",     "-12,x, 7", standard, [&](TCusomizeViewForm& f) { select(1)(f); f.btnUpClick(); },   "7,-12"},
    {"repeated once",         "7,-7",     {"+Seven", "-Three", "-Twelve", "-Gone"}, [](TCusomizeViewForm& f) { f.CheckAllItems(true); }, "7,3,12,20"},
    {"none",                  "-12,7",    standard, [](TCusomizeViewForm& f) { f.CheckAllItems(false); }, ""},
    {"all",                   "-12,7",    standard, [](TCusomizeViewForm& f) { f.CheckAllItems(true); },  "-12,7,3,20"},
    {"empty",                 "",         {"-Three", "-Seven", "-Twelve", "-Gone"}, [](TCusomizeViewForm&) {}, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto tab = Tab(row.groups);
    TCusomizeViewForm form;
    form.LoadFromTab(*tab);
    EXPECT_EQ(Entries(*form.clbVisibleGroups), row.shown);
    row.edit(form);
    // Saving goes over the record that still holds the old string, since a changed list takes the
    // sign of an entry from there. With "7,-7" the first occurrence counts, so ticking everything
    // saves 7 without a minus, followed by 3, 12 and 20.
    form.SaveToTab(*tab);
    EXPECT_EQ(tab->GroupIDString, row.saved);
  }

  // A moved entry keeps its tick and stays selected.
  TCusomizeViewForm form;
  form.LoadFromTab(*Tab("-12,7"));
  // Row 2 is the unticked Three and the row above it is the ticked Seven, so a tick left behind by
  // the move would be seen on the wrong caption.
  form.clbVisibleGroups->setCurrentRow(2);
  form.btnUpClick();
  EXPECT_EQ(Entries(*form.clbVisibleGroups),
            (std::vector<std::string>{"+Twelve", "-Three", "+Seven", "-Gone"}));
  EXPECT_EQ(form.clbVisibleGroups->currentRow(), 1);
}

// An empty Terms string ticks everything, and matching ignores case. An untouched list returns the
// string as stored; a changed one writes the ticked terms in list order and in the list's own
// spelling. For example "10y" with 5Y ticked as well becomes "5Y,10Y", and unticking 5Y in
// "3Y,7Y,5Y" leaves "3Y", the unlisted 7Y being dropped.
TEST_F(CustomzeViewFm, TermsTickWhatTheTabListsAndAChangedListStoresTheTickedTerms) {
  struct Row {
    const char* name;
    std::string terms;
    std::vector<std::string> shown;
    std::string saved;
    // The saved terms once the first term's tick is flipped.
    std::string changed;
  };
  // clang-format off
  const Row rows[] = {
    {"all terms",         "",        {"+5Y", "+10Y", "+3Y"}, "",         "10Y,3Y"},
    {"one, another case", "10y",     {"-5Y", "+10Y", "-3Y"}, "10y",      "5Y,10Y"},
    {"two, unknown one",  "3Y,7Y,5Y", {"+5Y", "-10Y", "+3Y"}, "3Y,7Y,5Y", "3Y"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto tab = Tab("", row.terms);
    TCusomizeViewForm form;
    form.LoadFromTab(*tab);
    // isHidden is asked because the form is never shown here: isVisible would be false for any of
    // its children, whether hidden on purpose or not.
    EXPECT_FALSE(form.gbTerms->isHidden());
    EXPECT_EQ(Entries(*form.clbTerms), row.shown);
    // Saving into an empty record proves that the text comes from the form and is not simply left
    // over from the loaded tab.
    TClientTabSettings saved;
    form.SaveToTab(saved);
    EXPECT_EQ(saved.Terms, row.saved);
    QListWidgetItem& first = *form.clbTerms->item(0);
    // The item is flipped rather than set, because row 0 starts ticked in two of the rows and
    // unticked in the other.
    first.setCheckState(first.checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    form.SaveToTab(saved);
    EXPECT_EQ(saved.Terms, row.changed);
  }

  // Nothing ticked stores nothing; no terms at all hide the box.
  const auto tab = Tab("", "5Y");
  TCusomizeViewForm form;
  form.LoadFromTab(*tab);
  // 5Y was the one ticked term, so the list is now empty. The empty string saved for it reads back
  // as all terms, as the first row of the table shows.
  form.clbTerms->item(0)->setCheckState(Qt::Unchecked);
  form.SaveToTab(*tab);
  EXPECT_EQ(tab->Terms, "");

  // The form must also load with no services registered. TearDown clears the pointer again, which
  // changes nothing.
  SetMainServices(nullptr);
  TCusomizeViewForm alone;
  alone.LoadFromTab(*Tab("7"));
  EXPECT_TRUE(alone.gbTerms->isHidden());
  EXPECT_EQ(alone.clbVisibleGroups->count(), 0);
  EXPECT_EQ(alone.cmbPalette->count(), 0);
}

// Values are loaded from one tab and saved into an empty record, so whatever arrives there was
// carried by the form. This covers a filter number without a button and an order key that is not
// in the list as well.
TEST_F(CustomzeViewFm, OrderFilterAndSwitchesComeBackAsTheyWereSet) {
  struct Row {
    const char* name;
    int32_t filter;
    // A pointer to member picks the button on whichever form the loop builds; null stands for no
    // button ticked.
    QRadioButton* TCusomizeViewForm::*checked;
    int32_t saved;
    const char* order1;
    const char* savedOrder1;
  };
  // clang-format off
  const Row rows[] = {
    {"all",               0, &TCusomizeViewForm::rbAll,          0, "Ticker",  "Ticker"},
    // Untouched, the key goes back as stored.
    {"with prices",       1, &TCusomizeViewForm::rbWithPrices,   1, "term",    "term"},
    {"with my prices",    2, &TCusomizeViewForm::rbWithMyPrices, 2, "",        ""},
    // A filter of no kind ticks no button; both are kept.
    {"unknown filter",    5, nullptr,                            5, "Bananas", "Bananas"},
  };
  // clang-format on
  const char* const switches[] = {"ShowMarket", "ShowBlotter", "ShowAmounts", "BlankBetweenGroups",
                                  "StartOnTop", "ShowHeaders", "ShowEmpty",   "Stripe"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Turning on one switch at a time makes two crossed check boxes visible. With all of them on
    // together, a mix-up would still save the right values.
    for (int on = 0; on < 8; ++on) {
      SCOPED_TRACE(switches[on]);
      const auto tab = Tab("");
      tab->Filter = row.filter;
      tab->Order1 = row.order1;
      tab->Order2 = "Class";
      tab->Order3 = "Board Label";
      // The member is found by name and dereferenced at once, so the names in switches must match
      // fields of the record.
      SetMemberBool(*tab, *FindMember(*tab, switches[on]), true);
      TCusomizeViewForm form;
      form.LoadFromTab(*tab);
      for (QRadioButton* TCusomizeViewForm::*button :
           {&TCusomizeViewForm::rbAll, &TCusomizeViewForm::rbWithPrices,
            &TCusomizeViewForm::rbWithMyPrices}) {
        // In the row with null, no button compares equal, so all three must be unticked.
        EXPECT_EQ((form.*button)->isChecked(), button == row.checked);
      }
      TClientTabSettings saved;
      form.SaveToTab(saved);
      EXPECT_EQ(saved.Filter, row.saved);
      EXPECT_EQ(saved.Order1, row.savedOrder1);
      EXPECT_EQ(saved.Order2, "Class");
      EXPECT_EQ(saved.Order3, "Board Label");
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(MemberBool(saved, *FindMember(saved, switches[i])), i == on) << switches[i];
      }
    }
  }
}

// Tabs as the server may send them: OK without a change writes every member back byte for byte,
// what the window cannot show shows "??" or nothing ticked and is named once after OK; an ordinary
// tab says nothing; one field changed changes that member alone.
TEST_F(CustomzeViewFm, OKWithoutAChangeKeepsEveryMemberAndNamesWhatItCouldNotShow) {
  // 65536 + 2 + 10 makes 65548 bytes, more than a 16-bit length can hold, with a line break near
  // the end. A shortened text or a converted line end would break the byte comparison.
  const std::string longText = std::string(65536, 'x') + "\r\n" + std::string(10, 'y');
  struct Row {
    const char* name;
    // Applied on top of an ordinary tab, so the fields it leaves alone can all be shown and must
    // not be named.
    std::function<void(TClientTabSettings&)> stored;
    QStringList kept;
  };
  // clang-format off
  const Row rows[] = {
    {"ordinary",          [](TClientTabSettings&) {},                                       {}},
    {"groups no list has", [](TClientTabSettings& t) { t.GroupIDString = "-12,99,x,4294967296"; }, {"Visible Groups"}},
    {"64 KiB groups",     [&](TClientTabSettings& t) { t.GroupIDString = longText; },       {"Visible Groups"}},
    {"terms no list has", [](TClientTabSettings& t) { t.Terms = "5Y,99Y"; },                {"Terms"}},
    {"64 KiB terms",      [&](TClientTabSettings& t) { t.Terms = longText; },               {"Terms"}},
    {"order keys",        [&](TClientTabSettings& t) { t.Order1 = "Bananas"; t.Order2 = longText;
                                                       // "term" is recognised although it is not in the
                                                       // list's spelling, so Order 3 is missing from the
                                                       // expected names.
                                                       t.Order3 = "term"; },               {"Order 1", "Order 2"}},
    {"filter extremes",   [](TClientTabSettings& t) { t.Filter = INT32_MIN; },              {"Filter issues by"}},
    {"filter -1",         [](TClientTabSettings& t) { t.Filter = -1; },                     {"Filter issues by"}},
    {"64 KiB look",       [&](TClientTabSettings& t) { t.FontOldMktAmt = longText; t.FontNewBltPrc = ""; }, {"Old Mkt Amt"}},
    {"looks unreadable",  [](TClientTabSettings& t) { t.FontInstName = "Arial,10";
                                                      // 2147483648 is one above the largest signed 32-bit
                                                      // number, so the size cannot be read. The string
                                                      // before it fails for having two fields only.
                                                      t.FontNewMktPrc = "Arial,2147483648,0,0,0,0,0";
                                                      // The bold field takes 0 or 1; a 2 makes the whole
                                                      // look unreadable.
                                                      t.FontDflBltAmt = "Arial,10,2,0,0,0,0";
                                                      // Here the font colour is not a number.
                                                      t.FontTrdBltPrc = "Arial,10,0,0,0,x,0"; },
                                                      {"Instrument Name", "New Mkt Price", "Default Blt Amt", "Trading Blt Price"}},
    {"looks read",        [](TClientTabSettings& t) { t.FontGrpName = "No Such Font,10,1,0,1,255";
                                                      // These count as readable: a family that is not
                                                      // installed, a string of six fields without the
                                                      // paper colour and one with an extra eighth field.
                                                      // The empty look in the 64 KiB row is not named
                                                      // either.
                                                      t.FontOldBltAmt = "Arial,200,0,1,0,0,16777215,extra"; }, {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto tab = Tab("-12,7", "5Y");
    tab->ID = 4;
    tab->Name = "Mine";
    tab->Order1 = "Ticker";
    tab->Filter = 2;
    tab->Stripe = true;
    // Runs after the ordinary values are set, so that the row's own values replace them.
    row.stored(*tab);
    TMessageBoxScript boxes;
    TClientTabSettings edited;
    // The dialog works on a copy, while tab stays as the reference for the comparison after OK.
    edited.AssignFrom(*tab);
    // The action is registered before Execute, which does not return until the dialog closes; the
    // click on OK inside it is what ends that wait.
    WhenDialogOpens<TCusomizeViewForm>([&](TCusomizeViewForm& dialog) {
      EXPECT_EQ(dialog.KeptNames(), row.kept);
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(TCusomizeViewForm::Execute(edited));
    EXPECT_TRUE(edited.SerializedEquals(tab.get()));
    // The comparison above already covers these fields. Checking them singly makes a failure say
    // which one changed.
    EXPECT_EQ(edited.GroupIDString, tab->GroupIDString);
    EXPECT_EQ(edited.Terms, tab->Terms);
    EXPECT_EQ(edited.Order2, tab->Order2);
    EXPECT_EQ(edited.Filter, tab->Filter);
    EXPECT_EQ(edited.FontOldMktAmt, tab->FontOldMktAmt);
    EXPECT_TRUE(KeptNotice(boxes, row.kept));
  }

  // One field changed changes that member alone.
  struct EditRow {
    const char* name;
    std::function<void(TCusomizeViewForm&)> edit;
    std::function<void(TClientTabSettings&)> changed;
  };
  // clang-format off
  const EditRow edits[] = {
    {"group ticked", [](TCusomizeViewForm& f) { f.clbVisibleGroups->item(2)->setCheckState(Qt::Checked); },
                     [](TClientTabSettings& t) { t.GroupIDString = "-12,7,3"; }},
    {"order chosen", [](TCusomizeViewForm& f) { f.cbOrder2->setCurrentText("Class"); },
                     [](TClientTabSettings& t) { t.Order2 = "Class"; }},
    {"filter chosen", [](TCusomizeViewForm& f) { f.rbWithPrices->setChecked(true); },
                     [](TClientTabSettings& t) { t.Filter = 1; }},
    {"switch",       [](TCusomizeViewForm& f) { f.cbStripe->setChecked(false); },
                     [](TClientTabSettings& t) { t.Stripe = false; }},
  };
  // clang-format on
  for (const EditRow& row : edits) {
    SCOPED_TRACE(row.name);
    // The tab starts with values the window cannot show: group 99, term 99Y, the long Order2,
    // filter 9 and the long look. Each edit must replace its own member and leave these others as
    // they were. Ticking group 3 drops 99 from the groups, for example, but "5Y,99Y" stays.
    auto tab = Tab("-12,99,7", "5Y,99Y");
    tab->Order2 = longText;
    tab->Filter = 9;
    tab->Stripe = true;
    tab->FontOldMktAmt = longText;
    TCusomizeViewForm form;
    form.LoadFromTab(*tab);
    row.edit(form);
    // Saved over the record it opened on, as Execute does (a changed group list reads the entries
    // as they stood).
    TClientTabSettings saved;
    saved.AssignFrom(*tab);
    form.SaveToTab(saved);
    // The expected record is the loaded one with a single member altered, so the comparison also
    // catches any other member that moved.
    std::unique_ptr<TSerializable> expected = tab->Clone();
    row.changed(static_cast<TClientTabSettings&>(*expected));
    EXPECT_TRUE(saved.SerializedEquals(expected.get()));
  }
}

// A string the look parser cannot use is still shown in its cell and saved back unchanged, while
// the sample itself falls back to the look of a new TCellLook. A usable string must reach the
// right cell and come back the same.
TEST_F(CustomzeViewFm, EachLookHasItsSampleCellAndSavesAsItsSampleHasIt) {
  const auto tab = Tab("");
  // Unusable strings: shown as a fresh sample has it, kept as they are while untouched.
  const std::vector<std::string> unusable = {"FontNewBltPrc", "FontDflMktAmt"};
  tab->FontNewBltPrc = "";
  tab->FontDflMktAmt = "Whatever,big";
  TCusomizeViewForm form;
  form.LoadFromTab(*tab);
  TClientTabSettings saved;
  form.SaveToTab(saved);
  const TCellLook fresh;
  for (const TLookCell& cell : kLookCells) {
    SCOPED_TRACE(cell.member);
    const std::string text = *MemberText(*tab, cell.member);
    EXPECT_EQ(ToCp1252(form.CellText(cell.row, cell.column)), text);
    // Stops the test if the sample is missing, since its look is passed on just below.
    ASSERT_NE(form.SampleLook(cell.row, cell.column), nullptr);
    const bool usable = std::find(unusable.begin(), unusable.end(), cell.member) == unusable.end();
    EXPECT_EQ(*MemberText(saved, cell.member), text);
    if (!usable) {
      // Looks are compared through their string form, which covers all the fields it writes.
      EXPECT_EQ(StringFromFont(form.SampleLook(cell.row, cell.column)), StringFromFont(&fresh));
    }
  }
  // Titles and the empty cells hold no look.
  for (const auto& [row, column] : {std::pair{0, 1}, {0, 4}, {1, 1}, {1, 4}, {2, 0}, {5, 0}}) {
    // Null marks a cell that draws a title or nothing, as opposed to a sample with default values.
    EXPECT_EQ(form.SampleLook(row, column), nullptr) << row << "," << column;
  }
  EXPECT_EQ(form.CellText(1, 2), "Mkt Price");
  EXPECT_EQ(form.CellText(4, 0), "Default");
  EXPECT_EQ(form.CellText(0, 3), "");
  // Five columns share the grid's width less 10, in whole pixels: a width of 510 would give 100 to
  // each.
  EXPECT_EQ(form.sg->columnWidth(2), (form.sg->width() - 10) / 5);
  EXPECT_EQ(form.sg->rowHeight(3), 20);
}

// A click on a sample edits that sample, a click on a row or column title edits the four samples
// beside or below it. For a title the cell-format dialog opens on the first of them: row 4 starts
// from column 1, column 3 starts from row 2. The result then replaces the look in all four.
TEST_F(CustomzeViewFm, ClicksEditOneSampleARowOrAColumnThroughCellFormat) {
  // Bold is set here and in none of the tab's looks, so this string cannot equal one of them and
  // an edited cell is told from an untouched one.
  const std::string bold = DefaultFamily() + ",10,1,0,0,255,16777215";
  struct Row {
    const char* name;
    int row;
    int column;
    std::string startsFrom;  // the member whose string the cell-format dialog opens on
    std::vector<std::string> changed;
  };
  // clang-format off
  const Row rows[] = {
    {"group name",     0, 0, "FontGrpName",   {"FontGrpName"}},
    {"one sample",     3, 2, "FontNewMktPrc", {"FontNewMktPrc"}},
    {"row title",      4, 0, "FontDflMktAmt", {"FontDflMktAmt", "FontDflMktPrc", "FontDflBltAmt", "FontDflBltPrc"}},
    {"column title",   1, 3, "FontOldBltAmt", {"FontOldBltAmt", "FontNewBltAmt", "FontDflBltAmt", "FontTrdBltAmt"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto tab = Tab("");
    TCusomizeViewForm form;
    form.LoadFromTab(*tab);
    std::string opened;
    // Registered before the click because sgClick stays inside the modal dialog until it closes.
    // The lambda runs during that call, while the locals it captures are still alive.
    WhenDialogOpens<TCellFormatForm>([&](TCellFormatForm& dialog) {
      opened = dialog.OriginalString();
      dialog.LoadFromString(bold);
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    form.sgClick(row.row, row.column);
    // The dialog must open on the stored string of the first sample concerned, which shows where a
    // title click takes its starting look from.
    EXPECT_EQ(opened, *MemberText(*tab, row.startsFrom.c_str()));
    TClientTabSettings saved;
    form.SaveToTab(saved);
    for (const TLookCell& cell : kLookCells) {
      const bool changed =
          std::find(row.changed.begin(), row.changed.end(), cell.member) != row.changed.end();
      const std::string expected = changed ? bold : *MemberText(*tab, cell.member);
      EXPECT_EQ(ToCp1252(form.CellText(cell.row, cell.column)), expected) << cell.member;
      EXPECT_EQ(*MemberText(saved, cell.member), expected) << cell.member;
    }

    // Cancel leaves every cell as it was.
    WhenDialogOpens<TCellFormatForm>([&](TCellFormatForm& dialog) {
      // A different look is loaded before Cancel, so a result applied by mistake would differ from
      // what was saved above.
      dialog.LoadFromString(Look(8, 0));
      QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
    });
    form.sgClick(row.row, row.column);
    TClientTabSettings again;
    form.SaveToTab(again);
    for (const TLookCell& cell : kLookCells) {
      EXPECT_EQ(*MemberText(again, cell.member), *MemberText(saved, cell.member)) << cell.member;
    }
  }

  // Row 0 beside the group name holds nothing to edit: no dialog, nothing changed.
  TCusomizeViewForm form;
  const auto tab = Tab("");
  form.LoadFromTab(*tab);
  // No dialog action is registered for this click; a dialog that opened would have nobody to close
  // it.
  form.sgClick(0, 2);
  TClientTabSettings saved;
  form.SaveToTab(saved);
  for (const TLookCell& cell : kLookCells) {
    EXPECT_EQ(*MemberText(saved, cell.member), *MemberText(*tab, cell.member));
  }
}

TEST_F(CustomzeViewFm, ASizeTheFormatListLacksIsKeptAndNamed) {
  const auto tab = Tab("");
  tab->FontInstName = DefaultFamily() + ",12,0,0,0,255,16777215";
  TCusomizeViewForm form;
  form.LoadFromTab(*tab);
  WhenDialogOpens<TCellFormatForm>([](TCellFormatForm& dialog) {
    EXPECT_EQ(dialog.cbSize->currentIndex(), -1);
    EXPECT_EQ(dialog.cbSize->placeholderText(), "??");
    // Changes the third field from 0 to 1 and nothing else, so the string expected below differs
    // from the stored one in that place alone.
    dialog.cbBold->setChecked(true);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  // The script must stand before the click, since the notice about the kept size appears before
  // sgClick returns.
  TMessageBoxScript boxes;
  form.sgClick(1, 0);
  EXPECT_EQ(ToCp1252(form.CellText(1, 0)), DefaultFamily() + ",12,1,0,0,255,16777215");
  EXPECT_TRUE(KeptNotice(boxes, "Size"));
  form.SaveToTab(*tab);
  EXPECT_EQ(tab->FontInstName, DefaultFamily() + ",12,1,0,0,255,16777215");
}

TEST_F(CustomzeViewFm, AFlashingSampleSwapsItsColoursWithTheToggleAndOthersStay) {
  const auto tab = Tab("");
  // The two samples differ in the flash field alone. With the flash off they must look identical,
  // which is what makes the image comparison below meaningful.
  tab->FontOldMktAmt = DefaultFamily() + ",10,1,0,1,255,16777215";  // bold and flash, red on white
  tab->FontOldMktPrc = DefaultFamily() + ",10,1,0,0,255,16777215";  // bold, red on white
  TCusomizeViewForm form;
  form.LoadFromTab(*tab);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const auto cellImage = [&](int row, int column) {
    // visualRect gives viewport coordinates, so the picture is taken from the viewport and not
    // from the grid widget, whose origin may differ.
    const QRect cell = form.sg->visualRect(form.sg->model()->index(row, column));
    return form.sg->viewport()->grab(cell).toImage();
  };
  // A pixel near each sample's bottom right corner, beside its caption: the background.
  const auto pixel = [&](int row, int column) {
    const QImage image = cellImage(row, column);
    return image.pixelColor(image.width() - 4, image.height() - 4);
  };
  const QColor red(255, 0, 0);
  const QColor white(255, 255, 255);
  // The colours expected below depend on starting in the unswapped phase.
  ASSERT_FALSE(form.FlashOn());
  EXPECT_EQ(pixel(2, 1), white);
  EXPECT_EQ(pixel(2, 2), white);
  // Flash is never drawn as a line through the text.
  EXPECT_EQ(cellImage(2, 1), cellImage(2, 2));
  // Called directly so the test need not wait for the timer. Swapped, red on white becomes white
  // on red, so the background pixel turns red.
  form.FlashTimer();
  EXPECT_TRUE(form.FlashOn());
  EXPECT_EQ(pixel(2, 1), red);
  EXPECT_EQ(pixel(2, 2), white);
  form.FlashTimer();
  EXPECT_EQ(pixel(2, 1), white);
  EXPECT_EQ(form.Flash->interval(), 750);
  EXPECT_TRUE(form.Flash->isActive());
  form.hide();
  // The timer follows the window: it runs while the form is shown and stops once it is hidden.
  EXPECT_FALSE(form.Flash->isActive());
}

TEST_F(CustomzeViewFm, AChosenPaletteFillsEveryCell) {
  TCusomizeViewForm form;
  // The tab is a temporary that is gone after this statement, so the later saves depend on the
  // form having taken over what it needs.
  form.LoadFromTab(*Tab(""));
  ASSERT_EQ(form.cmbPalette->count(), 2);
  EXPECT_EQ(form.cmbPalette->itemText(0), "Night");
  EXPECT_EQ(form.cmbPalette->itemText(1), "DEFAULT");
  // No palette is selected on opening, since a tab holds its looks and not the name of a palette.
  EXPECT_EQ(form.cmbPalette->currentIndex(), -1);

  form.cmbPaletteChange(0);
  TClientTabSettings saved;
  form.SaveToTab(saved);
  for (const TLookCell& cell : kLookCells) {
    EXPECT_EQ(ToCp1252(form.CellText(cell.row, cell.column)), Look(9, 255)) << cell.member;
    EXPECT_EQ(*MemberText(saved, cell.member), Look(9, 255)) << cell.member;
  }

  // A palette gone from the list meanwhile changes nothing.
  client_.Deleted(*Palette(41, "DEFAULT", 11));
  // The box still has DEFAULT at index 1 from the time of loading, but the client's list no longer
  // does. The looks stay those of Night, size 9; had DEFAULT been applied they would read 11.
  form.cmbPaletteChange(1);
  form.SaveToTab(saved);
  EXPECT_EQ(saved.FontGrpName, Look(9, 255));
}

// The typed name is compared without outer blanks and without regard to case, so " default " meets
// DEFAULT. It is stored as typed, blanks included. A replacement keeps key 41; a new palette goes
// out with key 0 for the server to fill in.
TEST_F(CustomzeViewFm, AddingAPaletteSendsOneAddOrReplacesTheOneOfThatName) {
  const auto tab = Tab("");
  struct Row {
    const char* name;
    // Given in the order the boxes open: first the answer to the name prompt, then the one to the
    // question about replacing.
    std::vector<TMessageBoxReply> replies;
    std::vector<std::string> boxes;  // the texts shown after the prompt
    size_t adds;
    size_t updates;
  };
  const TMessageBoxReply yes{TMessageBoxAnswer::Yes, ""};
  const TMessageBoxReply no{TMessageBoxAnswer::No, ""};
  // Stands for typing the name and pressing OK in the prompt.
  const auto named = [](const std::string& name) {
    return TMessageBoxReply{TMessageBoxAnswer::Ok, name};
  };
  // clang-format off
  const Row rows[] = {
    {"new name",            {named("Mine")},             {},                              1, 0},
    {"blank name",          {named("   ")},              {"Invalid Name: Blank"},         0, 0},
    {"prompt cancelled",    {{TMessageBoxAnswer::Cancel, ""}}, {},                        0, 0},
    {"same name, No",       {named(" default "), no},    {"Duplicate entry - Replace?"},  0, 0},
    {"same name, Yes",      {named(" default "), yes},   {"Duplicate entry - Replace?"},  0, 1},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the requests of the previous row so the counts are for this row alone. What the last
    // row sends stays there for the checks after the loop.
    client_.sent.clear();
    TCusomizeViewForm form;
    form.LoadFromTab(*tab);
    TMessageBoxScript boxes;
    for (const TMessageBoxReply& reply : row.replies) boxes.Answer(reply);
    form.btnAddPaletteClick();
    // The prompt is counted too, hence the 1. Asserting here protects the indexing into Shown
    // below.
    ASSERT_EQ(boxes.Count(), 1 + row.boxes.size());
    EXPECT_TRUE(boxes.Shown()[0].Prompt);
    EXPECT_EQ(boxes.Shown()[0].Caption, "Name of Pallette");
    EXPECT_EQ(boxes.Shown()[0].Text, "");
    EXPECT_EQ(boxes.Shown()[0].Value, "");
    for (size_t i = 0; i < row.boxes.size(); ++i) {
      EXPECT_EQ(boxes.Shown()[1 + i].Text, row.boxes[i]);
    }
    if (!row.boxes.empty() && row.boxes[0] == "Invalid Name: Blank") {
      EXPECT_EQ(CaptionOf(boxes.Shown()[1]), "Error");
      EXPECT_EQ(boxes.Shown()[1].Buttons, TMessageBoxButtons::Ok);
    }
    if (!row.boxes.empty() && row.boxes[0] == "Duplicate entry - Replace?") {
      EXPECT_EQ(CaptionOf(boxes.Shown()[1]), "Duplicate");
      EXPECT_EQ(boxes.Shown()[1].Buttons, TMessageBoxButtons::YesNo);
    }
    EXPECT_EQ(client_.Count(kMsgAddDListElem), row.adds);
    EXPECT_EQ(client_.Count(kMsgUpdateDListElems), row.updates);
    std::vector<std::unique_ptr<TClientWindowPalette>> sent = SentPalettes(kMsgAddDListElem);
    // Puts adds and updates into one list so both kinds get the same checks; the palettes are
    // moved because the vector owns them.
    for (auto& updated : SentPalettes(kMsgUpdateDListElems)) sent.push_back(std::move(updated));
    for (const auto& palette : sent) {
      EXPECT_EQ(palette->PaletteID, row.updates != 0 ? 41u : 0u);
      EXPECT_EQ(palette->PaletteName, row.updates != 0 ? " default " : "Mine");
      for (const TLookCell& cell : kLookCells) {
        // The looks sent are those in the form's samples, here the ones loaded from the tab.
        EXPECT_EQ(*MemberText(*palette, cell.member), *MemberText(*tab, cell.member))
            << cell.member;
      }
    }
  }
  // The replace went as a copy: the list's palette shows the new values with the server's
  // notice.
  const TClientWindowPalette* replaced = client_.GetClientWindowPaletteDList()->FindElem(41);
  ASSERT_NE(replaced, nullptr);
  // Until the server answers, the client's own list must still show the old name.
  EXPECT_EQ(replaced->PaletteName, "DEFAULT");
  const std::vector<std::unique_ptr<TClientWindowPalette>> updates =
      SentPalettes(kMsgUpdateDListElems);
  ASSERT_EQ(updates.size(), 1u);
  // Plays the server's answer to the update, using the very palette that was sent.
  client_.Updated(*updates[0]);
  // Looked up again so that no pointer from before the notice is used.
  replaced = client_.GetClientWindowPaletteDList()->FindElem(41);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->PaletteName, " default ");
  EXPECT_EQ(replaced->FontTrdBltPrc, tab->FontTrdBltPrc);
  // The update replaced palette 41 in place; an added copy would make three.
  EXPECT_EQ(client_.GetClientWindowPaletteDList()->Count(), 2);
}

TEST_F(CustomzeViewFm, APaletteDeletedWhileTheQuestionIsOpenIsAddedAsNew) {
  TCusomizeViewForm form;
  form.LoadFromTab(*Tab(""));
  // The first request is the name prompt, the second the question about replacing. The palette
  // disappears while that question is open, so Yes no longer has a record to update, and the
  // palette must go out as an add with key 0.
  TMessageBoxHandler previous = SetMessageBoxHandler([this](const TMessageBoxRequest& request) {
    if (request.Prompt) return TMessageBoxReply{TMessageBoxAnswer::Ok, "Default"};
    client_.Deleted(*Palette(41, "DEFAULT", 11));
    return TMessageBoxReply{TMessageBoxAnswer::Yes, ""};
  });
  client_.sent.clear();
  form.btnAddPaletteClick();
  // The handler captures this test's object, so the previous one is put back before the test ends.
  SetMessageBoxHandler(previous);
  EXPECT_EQ(client_.Count(kMsgUpdateDListElems), 0u);
  const auto added = SentPalettes(kMsgAddDListElem);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->PaletteID, 0u);
  EXPECT_EQ(added[0]->PaletteName, "Default");
}

// The one box shown is the error. The prompt does not appear and nothing is sent, so no name is
// typed in vain.
TEST_F(CustomzeViewFm, NotLoggedOnAddIsRefusedBeforeAName) {
  client_.IsLoggedOn = false;
  TCusomizeViewForm form;
  form.LoadFromTab(*Tab(""));
  TMessageBoxScript boxes;
  client_.sent.clear();
  form.btnAddPaletteClick();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_FALSE(boxes.Shown()[0].Prompt);
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
  EXPECT_EQ(client_.sent.size(), 0u);
}

TEST_F(CustomzeViewFm, ASavedPaletteAppliedAgainRestoresAllEighteenLooks) {
  const auto tab = Tab("");
  {
    TCusomizeViewForm form;
    form.LoadFromTab(*tab);
    TMessageBoxScript boxes;
    boxes.AnswerText("Saved");
    form.btnAddPaletteClick();
  }
  auto added = SentPalettes(kMsgAddDListElem);
  ASSERT_EQ(added.size(), 1u);
  // Added plays the server's notice of the new palette. The key is set first because the request
  // carried 0.
  added[0]->PaletteID = 50;  // the key the server gives
  client_.Added(*added[0]);

  TCusomizeViewForm form;
  // Built after the notice, so its palette box lists the saved palette as the third entry.
  form.LoadFromTab(*Tab(""));
  // Applying Night first overwrites the looks. Without it the form would still hold the tab's own
  // looks and the comparison would pass even if applying the saved palette did nothing.
  form.cmbPaletteChange(0);  // another palette first
  ASSERT_EQ(form.cmbPalette->count(), 3);
  ASSERT_EQ(form.cmbPalette->itemText(2), "Saved");
  form.cmbPaletteChange(2);
  TClientTabSettings saved;
  form.SaveToTab(saved);
  for (const TLookCell& cell : kLookCells) {
    EXPECT_EQ(*MemberText(saved, cell.member), *MemberText(*tab, cell.member)) << cell.member;
  }
}

TEST_F(CustomzeViewFm, TheModalDialogRewritesTheTabOnOKAndLeavesItOnCancel) {
  const auto tab = Tab("-12,7", "");
  tab->Filter = 1;
  tab->ShowMarket = true;
  // Looks as a trader would have them, for the picture.
  const std::string f = DefaultFamily();
  // Colours carry red in the low byte and blue in the high one: 8388608 is 128 * 65536, a dark
  // blue, and 255 is plain red.
  tab->FontGrpName = f + ",10,1,0,0,16777215,8388608";  // white on navy
  tab->FontInstName = f + ",8,1,0,0,0,16777215";
  for (const char* kind : {"MktAmt", "MktPrc", "BltAmt", "BltPrc"}) {
    const std::string paper = kind[0] == 'M' ? "16777215" : "15793151";  // white, cream
    SetMemberText(*tab, std::string("FontOld") + kind, f + ",8,0,0,0,8421504," + paper);
    SetMemberText(*tab, std::string("FontNew") + kind, f + ",8,1,0,0,16711680," + paper);
    SetMemberText(*tab, std::string("FontDfl") + kind, f + ",8,0,0,0,0," + paper);
    // The trading looks are bold and flashing, white on red. They are not edited in the dialog and
    // must come back unchanged.
    SetMemberText(*tab, std::string("FontTrd") + kind, f + ",8,1,0,1,16777215,255");
  }
  // Kept to prove that Cancel leaves the tab alone after both a tick and the filter were changed
  // in the dialog.
  const auto before = tab->Clone();

  WhenDialogOpens<TCusomizeViewForm>([](TCusomizeViewForm& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Customize View");
    EXPECT_TRUE(dialog.Flash->isActive());
    dialog.clbVisibleGroups->item(0)->setCheckState(Qt::Unchecked);
    dialog.rbWithMyPrices->setChecked(true);
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(TCusomizeViewForm::Execute(*tab));
  EXPECT_TRUE(tab->IsEqual(*before));

  WhenDialogOpens<TCusomizeViewForm>([](TCusomizeViewForm& dialog) {
    dialog.clbVisibleGroups->item(2)->setCheckState(Qt::Checked);
    // The empty Terms loads with everything ticked, so unticking 10Y at row 1 turns the stored
    // value into "5Y,3Y".
    dialog.clbTerms->item(1)->setCheckState(Qt::Unchecked);
    dialog.rbWithMyPrices->setChecked(true);
    dialog.cbStripe->setChecked(true);
    dialog.cbOrder1->setCurrentText(QStringLiteral("Ticker"));
    // Taken before the click on OK, which closes the dialog.
    SaveScreenshot(dialog, QStringLiteral("CusomizeViewForm"));
    // "Group Name" and "Instrument Name" show whole in their looks' fonts.
    for (int row : {0, 1}) {
      const TCellLook* look = dialog.SampleLook(row, 0);
      ASSERT_NE(look, nullptr);
      // Measured in the sample's own font, since bold or a larger size widens the caption while
      // the column's width stays the same.
      EXPECT_LE(QFontMetrics(look->Font()).horizontalAdvance(dialog.SampleCaption(row, 0)),
                dialog.sg->columnWidth(0));
    }
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(TCusomizeViewForm::Execute(*tab));
  EXPECT_EQ(tab->GroupIDString, "-12,7,3");
  EXPECT_EQ(tab->Terms, "5Y,3Y");
  EXPECT_EQ(tab->Filter, 2);
  EXPECT_TRUE(tab->ShowMarket);
  EXPECT_TRUE(tab->Stripe);
  EXPECT_EQ(tab->Order1, "Ticker");
  EXPECT_EQ(tab->FontTrdBltPrc, f + ",8,1,0,1,16777215,255");
  EXPECT_EQ(tab->FontGrpName, f + ",10,1,0,0,16777215,8388608");
}

}  // namespace

// The real list server on loopback: a palette added from the dialog comes back under the key
// the server gives it, a replaced one keeps its key, and a client logging on later reads both.
TEST(CustomzeViewFmOverLoopback, AddedAndReplacedPalettesAreKeptByTheServer) {
  // Declared before the server so that it is destroyed after it; the folder holds the files the
  // server works on.
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  WriteLogons(folder, {{1, "alice", "secret"}});
  const auto aliceUser = UserRecord(1, true);
  WriteListFile(folder, {aliceUser.get()});
  const auto defaultPalette = Palette(41, "DEFAULT", 11);
  WriteListFile(folder, {defaultPalette.get()});
  // Started after the logon, user and palette files are written, so they are in place when it
  // reads its folder.
  const auto server = StartListServer(folder);

  TTestBrokerClient client;
  Prepare(client, *server, "alice", "secret");
  // The downloaded list must contain palette 41 before the dialog is used, or " default " would
  // find no duplicate and be added as new.
  ASSERT_TRUE(LogOnAndDownload(client, *server));
  TTestMainServices services(&client);
  SetMainServices(&services);
  const auto tab = std::make_unique<TClientTabSettings>();
  // Flashing and size 10, unlike the stored DEFAULT with size 11, so a palette that was not
  // replaced is recognised by its looks.
  for (const TLookCell& cell : kLookCells) SetMemberText(*tab, cell.member, Look(10, 255, true));
  {
    TCusomizeViewForm form;
    form.LoadFromTab(*tab);
    TMessageBoxScript boxes;
    // The answers are used in turn: "Mine" for the first click, then " default " and Yes for the
    // second.
    boxes.AnswerText("Mine");
    boxes.AnswerText(" default ");
    boxes.AnswerYes();
    form.btnAddPaletteClick();
    form.btnAddPaletteClick();
    // Nothing left over means that the question about replacing did appear on the second click.
    EXPECT_EQ(boxes.Pending(), 0u);
  }
  SetMainServices(nullptr);

  TClientWindowPaletteClientDList& palettes = *client.GetClientWindowPaletteDList();
  // The count goes from one to two through the add. The replacement leaves it at two, so a round
  // trip follows to let its notice arrive as well.
  ASSERT_TRUE(WaitFor([&] { return palettes.Count() == 2; })) << server->StderrText();
  ASSERT_TRUE(RoundTrip(client));

  // A second logon downloads the lists afresh, so it shows what the server holds and not what the
  // first client remembers.
  TTestBrokerClient later;
  Prepare(later, *server, "alice", "secret");
  ASSERT_TRUE(LogOnAndDownload(later, *server));
  for (TTestBrokerClient* reader : {&client, &later}) {
    TClientWindowPaletteClientDList& list = *reader->GetClientWindowPaletteDList();
    ASSERT_EQ(list.Count(), 2);
    const TClientWindowPalette* replaced = list.FindElem(41);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->PaletteName, " default ");
    for (int i = 0; i < list.Count(); ++i) {
      const TClientWindowPalette& palette = *list.Item(i);
      // Key 0 is what the add request carried, so any other value was given by the server.
      EXPECT_NE(palette.PaletteID, 0u);
      if (palette.PaletteID != 41) {
        EXPECT_EQ(palette.PaletteName, "Mine");
      }
      for (const TLookCell& cell : kLookCells) {
        EXPECT_EQ(*MemberText(palette, cell.member), Look(10, 255, true)) << cell.member;
      }
    }
  }
  Stop(*server, {&client, &later});
}
