// The event-filter dialogs over a broker client with lists filled locally: what the editor
// writes into each member (all or none ticked stored empty, ids joined by ",", a blank name),
// every member left as it opened written back as it came and the fields it could not show named,
// the asset list the groups, terms and classes admit and its rebuilding, the tab list; the
// "Event Filters" list and its Add, Edit and Delete as requests read from what the client sent
// and echoes fed back through the real dispatch; a filter deleted while its editor is open; the
// real modal dialogs; and one add through the real list server.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/gui/DeletedMark.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/preferences/EditEventFilterFm.h"
#include "trader/preferences/EventFilterFm.h"

namespace {

// Owner given to filters the dialog must leave out of its list. It only has to differ from
// kLogOnUserId, which is what Filter uses when no user is passed.
constexpr uint32_t kOtherUserId = 6;

// Builds an asset on top of Definition and adds the two members the editor filters by. The board
// text is what the asset list shows, so the tests find an asset by that text and check its id in
// the stored member.
std::unique_ptr<TSecurityDefinition> Asset(uint32_t id, const std::string& board, uint32_t group,
                                           const std::string& term, const std::string& cls) {
  auto d = Definition(id, board, 0, group);
  d->Term = term;
  d->BondClass = cls;
  return d;
}

// A filter of anyone's trades with its four lists left empty, which the editor reads as everything
// admitted. Tests set just the members they are about, and some build the same filter a second
// time to compare a sent record with it.
std::unique_ptr<TEventFilter> Filter(uint32_t id, const std::string& name,
                                     uint32_t user = kLogOnUserId) {
  auto f = std::make_unique<TEventFilter>();
  f->EventFilterID = id;
  f->Name = name;
  f->DLSUserId = user;
  f->Any = true;
  f->Trade = true;
  return f;
}

// The entries of a check list: "+" ticked, "-" not, then the text.
std::vector<std::string> Entries(const QListWidget& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.count(); ++i) {
    // Anything but a full tick counts as "-", so a partly ticked entry would show up as unticked.
    // The text goes through ToCp1252 because the expected strings are bytes in that code page, not
    // UTF-8.
    entries.push_back((list.item(i)->checkState() == Qt::Checked ? "+" : "-") +
                      ToCp1252(list.item(i)->text()));
  }
  return entries;
}

std::vector<std::string> Texts(const QListWidget& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.count(); ++i) texts.push_back(ToCp1252(list.item(i)->text()));
  return texts;
}

// Ticks through the item itself, so the editor reacts as it does to a user's tick and rebuilds the
// assets when a group, term or class changes. The text must match exactly one entry. If it does
// not, ASSERT_EQ leaves this helper before found[0] is read, but the calling test runs on with the
// failure recorded.
void Tick(QListWidget& list, const std::string& text, bool ticked) {
  const QList<QListWidgetItem*> found = list.findItems(FromCp1252(text), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << text;
  found[0]->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Shared ground for the tests without a server: one logged-on client with four groups and eight
// assets. A test puts its own filters in, drives a form, then reads client_.sent to see what would
// have gone out. Echoes are fed back by hand with Added, Updated and Deleted.
class EventFilterFm : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before a form is built, because the forms get their client from the main services
    // and not through a parameter.
    SetMainServices(&services_);
    client_.IsLoggedOn = true;
    client_.DLSUserId = kLogOnUserId;
    // The ids are out of order and the descriptions mix upper and lower case, so a list sorted by
    // id, or by case, would not give the expected Alpha, beta, Gone, Twelve. Group 20 is marked
    // deleted and is still expected in the editor.
    for (const auto& [id, description, deleted] :
         {std::tuple(12u, "Twelve", false), std::tuple(1u, "Alpha", false),
          std::tuple(2u, "beta", false), std::tuple(20u, "Gone", true)}) {
      TInstrumentGroup group;
      // Assigns the three members in one go: the left tie holds references to the group's members,
      // the right one to the values of the tuple.
      std::tie(group.GroupId, group.Description, group.IsDeleted) =
          std::tie(id, description, deleted);
      client_.Put(*client_.GetInstrumentGroupDList(), group);
    }
    // clang-format off
    for (const auto& d : {Asset(101, "A5 snr",   1,  "5",  "SNR"),
                          Asset(102, "A3 sub",   1,  "3",  "sub"),
                          Asset(103, "A15 snr",  1,  "15", "Snr"),
                          Asset(104, "A10 blank", 1, "10", "  "),
                          Asset(105, "A7 lac",   1,  "7",  "LAC"),
                          Asset(106, "b7 snr",   2,  "7",  "SNR"),
                          Asset(107, "Z5 snr",   12, "5",  "SNR"),
                          Asset(108, "g5 snr",   20, "5",  "SNR")}) {
      // The assets cover the filter rules between them: term 15 is none of the fixed 3, 5, 7 and
      // 10, the class of 104 is blanks, LAC is neither SNR nor SUB, and "sub" and "Snr" test
      // matching without case. Groups 2, 12 and 20 hold one asset apiece, so ticking one of them
      // adds exactly one entry.
      client_.Put(*client_.GetSecurityDefinitionDList(), *d);
    }
    // clang-format on
  }
  // The global pointer is cleared while services_ still exists, since the fixture's members are
  // destroyed after TearDown.
  void TearDown() override { SetMainServices(nullptr); }

  TEventFilterClientDList& Filters() { return *client_.GetEventFilterDList(); }

  // The filters sent, as the server gets them, under msgId (add or update).
  std::vector<std::unique_ptr<TEventFilter>> Sent(uint16_t msgId) const {
    // Walks all that the client sent and turns the messages of one kind back into filters. A
    // message that is not an add is taken as an update, so msgId must be one of those two.
    std::vector<std::unique_ptr<TEventFilter>> filters;
    for (const auto& s : client_.sent) {
      if (s.msgId != msgId) continue;
      const auto* add = dynamic_cast<const TDLSMsgAddDListElem*>(s.msg.get());
      const auto* update = dynamic_cast<const TDLSMsgUpdateDListElems*>(s.msg.get());
      // Works on a clone because UnwrapElem hands its element over. The message kept in
      // client_.sent stays whole, and Sent can be called again for the same requests.
      auto wrapper = (add != nullptr ? add->Elem.Get() : update->Elem.Get())->Clone();
      auto record = dynamic_cast<TDListElemWrapper&>(*wrapper).UnwrapElem();
      // The record leaves its own pointer here and belongs to the vector from then on, under its
      // real type.
      filters.emplace_back(dynamic_cast<TEventFilter*>(record.release()));
    }
    return filters;
  }

  // Runs press, which opens the editor; edit changes it and OK closes it. The one request the
  // client sent then, of kind msgId (add or update); nullptr, and a failure, for anything else.
  std::unique_ptr<TEventFilter> SentOnOK(const std::function<void()>& press,
                                         std::function<void(TEditEventFilterForm&)> edit,
                                         uint16_t msgId) {
    // Forgets earlier requests, so the count below covers this press alone.
    client_.sent.clear();
    // Arranged before press, which does not return until the editor has closed. Set up afterwards,
    // it would come too late to click anything.
    WhenDialogOpens<TEditEventFilterForm>([edit = std::move(edit)](TEditEventFilterForm& dialog) {
      edit(dialog);
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    press();
    auto sent = Sent(msgId);
    // Two counts are needed. The first says that one request of the wanted kind went out, the
    // second that nothing else did: an update sent together with an add would give 1 and 2 and
    // fail here.
    if (sent.size() != 1 || client_.sent.size() != 1) {
      ADD_FAILURE() << client_.sent.size() << " requests sent";
      return nullptr;
    }
    return std::move(sent[0]);
  }

  // Selects the entry of lb named name.
  static void Select(TEventFilterForm& form, const std::string& name) {
    // Makes the entry current, which is what Edit and Delete act on. As in Tick, a failed
    // ASSERT_EQ ends this helper but not the test that called it.
    const QList<QListWidgetItem*> found = form.lb->findItems(FromCp1252(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name;
    form.lb->setCurrentItem(found[0]);
  }

  // Declared before services_, which takes its address. Members are destroyed in reverse order, so
  // the client outlives the services pointing at it.
  TTestBrokerClient client_;
  TTestMainServices services_{&client_};
};

TEST_F(EventFilterFm, TheEditorStoresEachListAsItsTickedEntriesOrEmptyForAllAndNone) {
  // The first four strings are the stored lists, the last four what saving must give. An untouched
  // list returns byte for byte, blanks and unknown ids included. A changed one is rewritten from
  // its ticks in the order shown: "12,1" with Twelve ticked over an unknown 99 is not kept as
  // typed, so "1,99" becomes "1,12". All ticked and none ticked both give "".
  struct Row {
    const char* name;
    std::string groups, terms, classes, assets;
    std::function<void(TEditEventFilterForm&)> edit;
    std::string savedGroups, savedTerms, savedClasses, savedAssets;
  };
  const auto none = [](TEditEventFilterForm&) {};
  // clang-format off
  const Row rows[] = {
    {"kept",                  "1,12", "5,10", "SNR",   "101",     none,  "1,12", "5,10",  "SNR",   "101"},
    // Untouched, each list goes back as it came.
    {"list order",            "12,1", "10,5", "SNR",   "",        none,  "12,1", "10,5",  "SNR",   ""},
    {"blanks around items",   " 1 , 12", "5, 10", "SNR", "101 ,",  none, " 1 , 12", "5, 10", "SNR", "101 ,"},
    {"texts without case",    "",     "other", "snr,OTHER", "",   none,  "",     "other", "snr,OTHER", ""},
    {"item no number kept",   "1,x", "",      "",      "101,y",   none,  "1,x",  "",      "",      "101,y"},
    {"unknown ids kept",      "1,99", "",     "",      "101,999", none,  "1,99", "",      "",      "101,999"},
    // Changed, a list is what it ticks.
    {"list order changed",    "12,1", "10,5", "",      "",
        [](TEditEventFilterForm& f) { Tick(*f.clbTerms, "3", true); },          "12,1", "3,5,10", "", ""},
    {"unknown ids changed",   "1,99", "",     "",      "",
        [](TEditEventFilterForm& f) { Tick(*f.clbGroups, "Twelve", true); },    "1,12", "", "", ""},
    {"every group ticked",    "1",    "",     "",      "",
        [](TEditEventFilterForm& f) { f.CheckAll(*f.clbGroups, true); },  "", "", "", ""},
    {"no group ticked",       "1",    "",     "",      "",
        [](TEditEventFilterForm& f) { f.CheckAll(*f.clbGroups, false); }, "", "", "", ""},
    {"every term ticked",     "",     "5",    "",      "",
        [](TEditEventFilterForm& f) { f.CheckAll(*f.clbTerms, true); },   "", "", "", ""},
    {"no class ticked",       "",     "",     "SUB",   "",
        [](TEditEventFilterForm& f) { f.CheckAll(*f.clbClasses, false); }, "", "", "", ""},
    {"one asset unticked",    "12",   "",     "",      "",
        [](TEditEventFilterForm& f) { Tick(*f.clbGroups, "beta", true);
                                      // Ticking beta rebuilt the assets without ticks, so they are
                                      // ticked again here. Groups 2 and 12 admit b7 snr (106) and
                                      // Z5 snr (107); with Z5 snr unticked, "106" is left. The
                                      // order matters: ticks set before the group change would be
                                      // lost.
                                      f.CheckAll(*f.clbAssets, true);
                                      Tick(*f.clbAssets, "Z5 snr", false); },   "2,12", "", "", "106"},
    {"group ticked",          "1",    "",     "",      "",
        [](TEditEventFilterForm& f) { Tick(*f.clbGroups, "Twelve", true); },    "1,12", "", "", ""},
    {"deleted group kept",    "20",   "",     "",      "108",     none,  "20",   "",      "",      "108"},
    {"every asset ticked",    "20",   "",     "",      "",
        [](TEditEventFilterForm& f) { f.CheckAll(*f.clbAssets, false);
                                      // Off and on again makes the list a changed one, yet the
                                      // result is empty and not "108", because a list with all its
                                      // entries ticked is stored as "".
                                      f.CheckAll(*f.clbAssets, true); },   "20", "", "", ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto filter = Filter(30, "F");
    filter->Groups = row.groups;
    filter->Terms = row.terms;
    filter->Classes = row.classes;
    filter->Instrumnets = row.assets;
    TEditEventFilterForm form;
    // The form is never shown here: loading, ticking and saving work without a window. The empty
    // second argument means that the caller offers no tabs.
    form.LoadFromFilter(*filter, {});
    row.edit(form);
    form.SaveToFilter(*filter);
    EXPECT_EQ(filter->Groups, row.savedGroups);
    EXPECT_EQ(filter->Terms, row.savedTerms);
    EXPECT_EQ(filter->Classes, row.savedClasses);
    EXPECT_EQ(filter->Instrumnets, row.savedAssets);
  }
}

TEST_F(EventFilterFm, TheEditorOpensWithTheStoredTicksAndTheOtherMembers) {
  auto filter = Filter(30, "Bonds");
  filter->Groups = "1,x";
  filter->Terms = "5,Other";
  filter->Classes = "sub";
  filter->Any = false;
  filter->MyAcct = true;
  filter->BidOffer = true;
  filter->Trade = false;
  filter->PopUp = true;
  TEditEventFilterForm form;
  form.LoadFromFilter(*filter, {});
  // Groups sorted by text without regard to case, the deleted one listed.
  EXPECT_EQ(Entries(*form.clbGroups),
            (std::vector<std::string>{"+Alpha", "-beta", "-Gone", "-Twelve"}));
  // The terms stand in numeric order with Other last. Sorted as text, 10 would come before 3.
  EXPECT_EQ(Entries(*form.clbTerms), (std::vector<std::string>{"-3", "+5", "-7", "-10", "+Other"}));
  // The stored "sub" ticks SUB, as classes are matched without case.
  EXPECT_EQ(Entries(*form.clbClasses), (std::vector<std::string>{"-SNR", "+SUB", "-other"}));
  // How these two come about: group 1 offers five assets and Other lets all their terms in, 3 and
  // 7 included. With SUB as the only class, the three assets of class SNR or blank drop out. No
  // asset is stored, so both that remain open ticked.
  EXPECT_EQ(Entries(*form.clbAssets), (std::vector<std::string>{"+A3 sub", "+A7 lac"}));
  EXPECT_EQ(ToCp1252(form.edtName->text()), "Bonds");
  EXPECT_TRUE(form.rbMyAccts->isChecked());
  EXPECT_FALSE(form.rbMy->isChecked() || form.rbAny->isChecked());
  EXPECT_TRUE(form.cbBidOfr->isChecked());
  EXPECT_FALSE(form.cbBettered->isChecked());
  // This box stands for the member Trade, switched off above, as cbBidOfr stands for BidOffer. The
  // save below checks the same pairing in the other direction.
  EXPECT_FALSE(form.cbBuySell->isChecked());
  EXPECT_TRUE(form.cbPopUp->isChecked());

  form.rbMy->setChecked(true);
  form.cbBuySell->setChecked(true);
  form.cbPopUp->setChecked(false);
  form.SaveToFilter(*filter);
  EXPECT_TRUE(filter->My);
  // The three user members go with one group of radio buttons, so choosing one must clear the
  // other two and not just set its own.
  EXPECT_FALSE(filter->MyAcct || filter->Any);
  EXPECT_TRUE(filter->Trade);
  EXPECT_FALSE(filter->PopUp);
  // The groups were left as they opened: "x" names no group and is kept.
  EXPECT_EQ(filter->Groups, "1,x");

  // A name blank after trimming is stored as "<NAME>"; any other as typed.
  struct NameRow {
    const char* typed;
    const char* stored;
  };
  // Trimming decides only whether a name counts as blank; it never alters what is stored, so "
  // Mine " keeps both its blanks. The last row holds a byte above 127, which must pass through the
  // edit box and come back as the same single byte.
  for (const NameRow& row : {NameRow{"", "<NAME>"}, NameRow{"  \t", "<NAME>"},
                             NameRow{" Mine ", " Mine "}, NameRow{"\xA3 deals", "\xA3 deals"}}) {
    SCOPED_TRACE(row.typed);
    // The one form is saved again and again with a new name, so a later save must not hold on to
    // what an earlier one stored.
    form.edtName->setText(FromCp1252(row.typed));
    form.SaveToFilter(*filter);
    EXPECT_EQ(filter->Name, row.stored);
  }
}

// Filters as the server may send them: OK without a change writes every member back byte for
// byte, the fields the editor cannot show read "??" (or show what they can) and are named; one
// field changed changes that member alone.
TEST_F(EventFilterFm, OKWithoutAChangeKeepsEveryMemberAndNamesWhatItCouldNotShow) {
  // Longer than 64 KiB and with a line break in it, so neither a single-line box nor a short
  // display can hold it: 65536 + 2 + 100 = 65638 bytes.
  const std::string longText = std::string(65536, 'x') + "\r\n" + std::string(100, 'y');
  // stored changes an ordinary filter into the row's case, shownName and shownTab are what the two
  // boxes must then read, and kept lists the captions KeptFields must give, in the order of the
  // form. Being written back and being named are separate: ",," goes back as it came but is not
  // named, since it holds no item the list lacks.
  struct Row {
    const char* name;
    std::function<void(TEventFilter&)> stored;
    std::string shownName, shownTab;
    QStringList kept;
  };
  // clang-format off
  const Row rows[] = {
    {"ordinary",            [](TEventFilter&) {},                                  "F", "", {}},
    {"empty name",          [](TEventFilter& f) { f.Name.clear(); },                "",  "", {}},
    {"blank name",          [](TEventFilter& f) { f.Name = "   "; },                "   ", "", {}},
    {"name with a tab",     [](TEventFilter& f) { f.Name = "  \t"; },               "??", "", {"Name"}},
    {"64 KiB name",         [&](TEventFilter& f) { f.Name = longText; },            "??", "", {"Name"}},
    {"name with CR LF",     [](TEventFilter& f) { f.Name = "a\r\nb"; },             "??", "", {"Name"}},
    {"name of bytes 1252 lacks", [](TEventFilter& f) { f.Name = "a\x81\xA3"; },     "??", "", {"Name"}},
    {"name of 1252 letters",     [](TEventFilter& f) { f.Name = "a\x80\xA3\xFF"; }, "a\x80\xA3\xFF", "", {}},
    {"two users at once",   [](TEventFilter& f) { f.My = f.MyAcct = f.Any = true; }, "F", "", {"Users"}},
    {"no user",             [](TEventFilter& f) { f.Any = false; },                 "F", "", {}},
    {"groups no list has",  [](TEventFilter& f) { f.Groups = "1,x,99,-1,4294967296"; }, "F", "", {"Groups"}},
    {"64 KiB groups",       [&](TEventFilter& f) { f.Groups = longText; },          "F", "", {"Groups"}},
    {"groups empty items",  [](TEventFilter& f) { f.Groups = ",,"; },               "F", "", {}},
    {"terms and classes",   [](TEventFilter& f) { f.Terms = "15,Other"; f.Classes = "LAC,snr"; },
                                                                                    "F", "", {"Terms", "Classes"}},
    {"assets no list has",  [](TEventFilter& f) { f.Instrumnets = "101,4294967295,z"; }, "F", "", {"Assets"}},
    {"asset not admitted",  [](TEventFilter& f) { f.Groups = "2"; f.Instrumnets = "101"; }, "F", "", {"Assets"}},
    {"64 KiB tab",          [&](TEventFilter& f) { f.TabDisplay = longText; },      "F", "??", {"Show in tab"}},
    {"tab with CR",         [](TEventFilter& f) { f.TabDisplay = "a\rb"; },         "F", "??", {"Show in tab"}},
    {"tab of 2000 letters", [](TEventFilter& f) { f.TabDisplay.assign(2000, 't'); }, "F", "??", {"Show in tab"}},
    {"a tab not listed",    [](TEventFilter& f) { f.TabDisplay = " odd "; },        "F", " odd ", {}},
    {"everything at once",  [&](TEventFilter& f) { f.Name = longText; f.My = true; f.Groups = "x";
                                                   // Any is already set by Filter, so My makes two
                                                   // users at once. Terms and Classes stay empty, which
                                                   // is why five captions are expected and not seven.
                                                   f.Instrumnets = longText; f.TabDisplay = longText; },
                                                        "??", "??", {"Name", "Users", "Groups", "Assets", "Show in tab"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto filter = Filter(30, "F");
    // Sets a switch that Filter leaves alone, so that the comparison below also covers the pop-up
    // box.
    filter->PopUp = true;
    row.stored(*filter);
    TEditEventFilterForm form;
    form.LoadFromFilter(*filter, {"Main"});
    EXPECT_EQ(ToCp1252(form.edtName->text()), row.shownName);
    EXPECT_EQ(ToCp1252(form.cbTabs->currentText()), row.shownTab);
    EXPECT_EQ(KeptFields(form), row.kept);
    // Saved over a copy that differs in every member the editor writes.
    TEventFilter saved;
    // The key and the owner are set by hand, because the comparison below takes in the whole
    // record and not just the members with a field in the editor.
    saved.EventFilterID = 30;
    saved.DLSUserId = kLogOnUserId;
    saved.Name = "other";
    // No row stores "?", so a member that SaveToFilter skipped would still hold it and the
    // comparison would fail.
    saved.Groups = saved.Terms = saved.Classes = saved.Instrumnets = saved.TabDisplay = "?";
    form.SaveToFilter(saved);
    // Compares the records as a whole. The checks after it repeat single members, so that a
    // failure says which one went wrong.
    EXPECT_TRUE(saved.SerializedEquals(filter.get()));
    EXPECT_EQ(saved.Name, filter->Name);
    EXPECT_EQ(saved.Groups, filter->Groups);
    EXPECT_EQ(saved.Instrumnets, filter->Instrumnets);
    EXPECT_EQ(saved.TabDisplay, filter->TabDisplay);
    EXPECT_EQ(saved.My, filter->My);
    EXPECT_EQ(saved.MyAcct, filter->MyAcct);
  }

  // One field changed changes that member alone; the others stay kept.
  struct EditRow {
    const char* name;
    std::function<void(TEditEventFilterForm&)> edit;
    std::function<void(TEventFilter&)> changed;
    QStringList kept;
  };
  // clang-format off
  const EditRow edits[] = {
    {"name typed",   [](TEditEventFilterForm& f) { f.edtName->setText("New"); },
                     [](TEventFilter& f) { f.Name = "New"; },                 {"Users", "Groups", "Assets", "Show in tab"}},
    {"user chosen",  [](TEditEventFilterForm& f) { f.rbMy->setChecked(true); },
                     [](TEventFilter& f) { f.My = true; f.MyAcct = f.Any = false; },
                                                                              {"Name", "Groups", "Assets", "Show in tab"}},
    {"group ticked", [](TEditEventFilterForm& f) { Tick(*f.clbGroups, "beta", true); },
                     // What names no group is gone; the assets are rebuilt, none ticked.
                     [](TEventFilter& f) { f.Groups = "1,2"; f.Instrumnets.clear(); },
                                                                              {"Name", "Users", "Show in tab"}},
    {"asset ticked", [](TEditEventFilterForm& f) { f.CheckAll(*f.clbAssets, false); },
                     [](TEventFilter& f) { f.Instrumnets.clear(); },          {"Name", "Users", "Groups", "Show in tab"}},
    {"tab typed",    [](TEditEventFilterForm& f) { f.cbTabs->setEditText("Mine"); },
                     [](TEventFilter& f) { f.TabDisplay = "Mine"; },          {"Name", "Users", "Groups", "Assets"}},
    {"tab chosen",   [](TEditEventFilterForm& f) { f.cbTabs->setCurrentIndex(0); },
                     [](TEventFilter& f) { f.TabDisplay = "Main"; },          {"Name", "Users", "Groups", "Assets"}},
    {"tab unticked", [](TEditEventFilterForm& f) { f.cbAddToTab->setChecked(false); },
                     [](TEventFilter& f) { f.TabDisplay.clear(); },           {"Name", "Users", "Groups", "Assets", "Show in tab"}},
    {"pop up",       [](TEditEventFilterForm& f) { f.cbPopUp->setChecked(false); },
                     [](TEventFilter& f) { f.PopUp = false; },                {"Name", "Users", "Groups", "Assets", "Show in tab"}},
  };
  // clang-format on
  for (const EditRow& row : edits) {
    SCOPED_TRACE(row.name);
    // The starting point has all five fields the editor cannot show: the long name, My together
    // with Any, "x" among the groups, "z" among the assets and the long tab. Each row can then
    // prove that its edit left the others alone.
    auto filter = Filter(30, longText);
    filter->My = true;
    filter->PopUp = true;
    filter->Groups = "1,x";
    filter->Instrumnets = "101,z";
    filter->TabDisplay = longText;
    TEditEventFilterForm form;
    form.LoadFromFilter(*filter, {"Main"});
    row.edit(form);
    EXPECT_EQ(KeptFields(form), row.kept);
    TEventFilter saved;
    saved.EventFilterID = 30;
    saved.DLSUserId = kLogOnUserId;
    form.SaveToFilter(saved);
    // The expected record is the stored filter with the row's one change applied, so a side effect
    // on some other member fails the comparison without being listed here.
    std::unique_ptr<TSerializable> expected = filter->Clone();
    row.changed(static_cast<TEventFilter&>(*expected));
    EXPECT_TRUE(saved.SerializedEquals(expected.get()));
  }
}

// Through the real dialogs: Edit and OK without a change send the filter as it came and name the
// kept fields once, after the filter has gone; an ordinary filter says nothing; a new filter left
// blank is "<NAME>".
TEST_F(EventFilterFm, TheRealEditorSendsAnUntouchedFilterAsItCameAndSaysWhatItKept) {
  // Three fields cannot be shown: Any and My are both set, no group has id 99, and the tab name
  // holds a line break. The plain name lets the test find the entry in the list.
  auto hostile = Filter(30, "Hostile");
  hostile->My = true;
  hostile->Groups = "1,99";
  hostile->TabDisplay = "a\r\nb";
  client_.Put(Filters(), *hostile);
  client_.Put(Filters(), *Filter(31, "Plain"));
  TEventFilterForm form;
  const auto none = [](TEditEventFilterForm&) {};
  {
    TMessageBoxScript boxes;
    // How many requests had gone when each box was shown.
    std::vector<size_t> sentAtBox;
    TMessageBoxHandler script;
    // Puts a counting step in front of the script's own handler, which SetMessageBoxHandler
    // returns. The lambda refers to script, declared beforehand and filled by this very
    // assignment; no box can be shown before that is done.
    script = SetMessageBoxHandler([&](const TMessageBoxRequest& request) {
      sentAtBox.push_back(client_.sent.size());
      return script(request);
    });
    Select(form, "Hostile");
    auto updated = SentOnOK([&] { form.btnEditClick(); }, none, kMsgUpdateDListElems);
    // The script's handler goes back before the check that may leave the test, as the lambda
    // refers to variables of this block.
    SetMessageBoxHandler(script);
    ASSERT_NE(updated, nullptr);
    EXPECT_TRUE(updated->SerializedEquals(hostile.get()));
    EXPECT_TRUE(KeptNotice(boxes, "Users, Groups, Show in tab"));
    // One box, shown when one request had already gone. A notice given before sending would have
    // recorded 0.
    EXPECT_EQ(sentAtBox, std::vector<size_t>{1});
  }
  {
    TMessageBoxScript boxes;
    // Echoes the first edit, so that the dialog no longer waits for an answer when Plain is
    // edited.
    client_.Updated(*hostile);
    Select(form, "Plain");
    auto updated = SentOnOK([&] { form.btnEditClick(); }, none, kMsgUpdateDListElems);
    ASSERT_NE(updated, nullptr);
    EXPECT_TRUE(updated->SerializedEquals(Filter(31, "Plain").get()));
    EXPECT_EQ(boxes.Count(), 0u);
  }
  {
    TMessageBoxScript boxes;
    auto added = SentOnOK([&] { form.btnAddClick(); }, none, kMsgAddDListElem);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Name, TEditEventFilterForm::kBlankName);
    EXPECT_EQ(boxes.Count(), 0u);
  }
}

// Checks which assets are offered, leaving ticks aside. An asset must pass all three lists.
TEST_F(EventFilterFm, TheAssetsAreWhatTheTickedGroupsTermsAndClassesAdmit) {
  // An empty list admits everything. Other lets in any term, even one whose own entry is unticked:
  // "5,Other" still lists A3 sub. Without Other a term needs its own tick, so A15 snr is missing
  // from "3,5,7,10". A7 lac passes in all the class rows, while the blank class of A10 needs
  // "other". Names sort as text without case: A10, A15, A3, then b7.
  struct Row {
    const char* name;
    std::string groups, terms, classes;
    std::vector<std::string> assets;
  };
  // clang-format off
  const Row rows[] = {
    {"everything",              "",    "",        "",
        {"A10 blank", "A15 snr", "A3 sub", "A5 snr", "A7 lac", "b7 snr", "g5 snr", "Z5 snr"}},
    {"Other with 3 unticked",   "1",   "5,Other", "",
        {"A10 blank", "A15 snr", "A3 sub", "A5 snr", "A7 lac"}},
    {"fixed terms only",        "1",   "3,5",     "",          {"A3 sub", "A5 snr"}},
    {"15 needs Other",          "1",   "3,5,7,10", "",         {"A10 blank", "A3 sub", "A5 snr", "A7 lac"}},
    {"SNR unticked",            "1",   "",        "SUB,other", {"A10 blank", "A3 sub", "A7 lac"}},
    {"SUB alone",               "1",   "",        "SUB",       {"A3 sub", "A7 lac"}},
    {"blank needs other",       "1",   "",        "SNR,SUB",   {"A15 snr", "A3 sub", "A5 snr", "A7 lac"}},
    {"other alone",             "1",   "",        "other",     {"A10 blank", "A7 lac"}},
    {"one group",               "12",  "",        "",          {"Z5 snr"}},
    {"a deleted group",         "20",  "",        "",          {"g5 snr"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto filter = Filter(30, "F");
    filter->Groups = row.groups;
    filter->Terms = row.terms;
    filter->Classes = row.classes;
    TEditEventFilterForm form;
    form.LoadFromFilter(*filter, {});
    EXPECT_EQ(Texts(*form.clbAssets), row.assets);
  }
}

// A tick in the asset list belongs to the selection it was made under, so any rebuilding starts
// with none, even where the same assets come back.
TEST_F(EventFilterFm, EveryChangeInGroupsTermsOrClassesRebuildsTheAssetsUnticked) {
  struct Row {
    const char* name;
    std::function<void(TEditEventFilterForm&)> change;
    // Counted from the five assets of group 1: beta adds b7 snr (6), without Other A15 snr goes
    // (4), without SNR both A5 snr and A15 snr go (3). All groups give 8, no terms give 0, and
    // classes All leaves the 5 as they were.
    size_t assets;
  };
  // clang-format off
  const Row rows[] = {
    {"group ticked",      [](TEditEventFilterForm& f) { Tick(*f.clbGroups, "beta", true); },  6},
    {"term unticked",     [](TEditEventFilterForm& f) { Tick(*f.clbTerms, "Other", false); }, 4},
    {"class unticked",    [](TEditEventFilterForm& f) { Tick(*f.clbClasses, "SNR", false); }, 3},
    {"groups All",        [](TEditEventFilterForm& f) { f.btnGroupsAll->click(); },           8},
    {"terms None",        [](TEditEventFilterForm& f) { f.btnTermsNone->click(); },           0},
    {"classes All again", [](TEditEventFilterForm& f) { f.btnClassesAll->click(); },          5},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto filter = Filter(30, "F");
    filter->Groups = "1";
    TEditEventFilterForm form;
    form.LoadFromFilter(*filter, {});
    // Makes sure that the assets were ticked at first; otherwise finding them unticked after the
    // change would prove nothing.
    ASSERT_EQ(Entries(*form.clbAssets).front(), "+A10 blank");
    row.change(form);
    const std::vector<std::string> entries = Entries(*form.clbAssets);
    EXPECT_EQ(entries.size(), row.assets);
    // With terms None the list is empty and this loop checks nothing, so the count above carries
    // that row.
    for (const std::string& entry : entries) EXPECT_EQ(entry[0], '-') << entry;
  }

  // "All" and "None" under the assets tick without rebuilding.
  TEditEventFilterForm form;
  form.LoadFromFilter(*Filter(30, "F"), {});
  // These two buttons change ticks alone. The full count of 8 after None shows that unticked
  // assets stay listed, unlike those no longer admitted.
  form.btnAssetsNone->click();
  EXPECT_EQ(Entries(*form.clbAssets).size(), 8u);
  EXPECT_EQ(Entries(*form.clbAssets).front(), "-A10 blank");
  form.btnAssetsAll->click();
  EXPECT_EQ(Entries(*form.clbAssets).back(), "+Z5 snr");
}

TEST_F(EventFilterFm, TheTabListIsTheCallersTabsAndTheFiltersOwnSortedWithoutCase) {
  // listed is the whole content of the tabs box and shown the text in it. Sorting ignores case,
  // but telling names apart does not: a stored "main" is added next to the caller's "Main" instead
  // of being taken for it.
  struct Row {
    const char* name;
    std::string tabDisplay;
    std::vector<std::string> listed;
    std::string shown;
  };
  const std::vector<std::string> tabs = {"Main", "zeta", "bonds"};
  // clang-format off
  const Row rows[] = {
    {"a tab of the caller", "zeta",      {"bonds", "Main", "zeta"},            "zeta"},
    {"an unknown tab",      "Other tab", {"bonds", "Main", "Other tab", "zeta"}, "Other tab"},
    {"case tells apart",    "main",      {"bonds", "Main", "main", "zeta"},     "main"},
    {"no tab",              "",          {"bonds", "Main", "zeta"},            ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto filter = Filter(30, "F");
    filter->TabDisplay = row.tabDisplay;
    TEditEventFilterForm form;
    form.LoadFromFilter(*filter, tabs);
    std::vector<std::string> listed;
    for (int i = 0; i < form.cbTabs->count(); ++i) {
      listed.push_back(ToCp1252(form.cbTabs->itemText(i)));
    }
    EXPECT_EQ(listed, row.listed);
    EXPECT_EQ(ToCp1252(form.cbTabs->currentText()), row.shown);
    // Ticked at every opening, so OK keeps the tab (or stores none when none was chosen).
    EXPECT_TRUE(form.cbAddToTab->isChecked());
    form.SaveToFilter(*filter);
    EXPECT_EQ(filter->TabDisplay, row.tabDisplay);
  }

  TEditEventFilterForm form;
  auto filter = Filter(30, "F");
  filter->TabDisplay = "Main";
  form.LoadFromFilter(*filter, tabs);
  // Typed text, not an entry of the list, so this covers storing a tab that nobody offered.
  form.cbTabs->setEditText(QStringLiteral("Typed"));
  form.SaveToFilter(*filter);
  EXPECT_EQ(filter->TabDisplay, "Typed");
  // The box still reads "Typed"; the unticked box alone makes the stored tab empty.
  form.cbAddToTab->setChecked(false);
  form.SaveToFilter(*filter);
  EXPECT_EQ(filter->TabDisplay, "");
}

// Tab names of a page's length: the tabs box shows each one's first line, cut, keeps the editor as
// wide as with ordinary names, and a chosen name is stored whole.
TEST_F(EventFilterFm, LongTabNamesNeitherWidenTheEditorNorAreStoredCut) {
  // Two ways of being long: one line of 65536 letters, and a short first line with the length
  // behind the line break.
  const std::string longName(65536, 't');
  const std::string broken = "Broken\r\n" + std::string(65536, 'b');
  auto filter = Filter(30, "F");
  // A second editor with ordinary names serves as the measure, so the test needs no fixed pixel
  // width that would depend on font and style.
  TEditEventFilterForm plain;
  plain.LoadFromFilter(*filter, {"Main", "Events"});
  plain.show();
  // A form gets its final size when it is shown, so both are exposed before their widths are
  // compared.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
  TEditEventFilterForm form;
  form.LoadFromFilter(*filter, {"Main", longName, broken});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  SaveScreenshot(form, "EditEventFilterFormLongTabs");
  EXPECT_EQ(form.cbTabs->sizeHint().width(), plain.cbTabs->sizeHint().width());
  EXPECT_EQ(form.width(), plain.width());
  for (const std::string& name : {longName, broken}) {
    // Looks the entry up by its shortened text, which is what the box holds as its label. findText
    // gives -1 for a text it does not have, hence the check before the index is used.
    const int index = form.cbTabs->findText(ShortLine(FromCp1252(name)));
    ASSERT_GE(index, 0);
    EXPECT_FALSE(form.cbTabs->itemData(index, Qt::ToolTipRole).toString().isEmpty());
    form.cbTabs->setCurrentIndex(index);
    form.SaveToFilter(*filter);
    // The full name must come from somewhere other than the label, which has lost everything after
    // the first line or the cut.
    EXPECT_EQ(filter->TabDisplay, name);
  }
}

TEST_F(EventFilterFm, TheListShowsTheUsersFiltersNotDeletedAndFollowsTheirNotices) {
  auto deleted = Filter(32, "Deleted");
  deleted->IsDeleted = true;
  // In key order, as the list's own lookups leave it.
  for (const auto& f :
       {Filter(30, "First"), Filter(31, "Second"), Filter(33, "Theirs", kOtherUserId)}) {
    // The third filter belongs to another user and must not appear, though it lies in the same
    // client list as the user's own.
    client_.Put(Filters(), *f);
  }
  client_.Put(Filters(), *deleted);
  TEventFilterForm form;
  EXPECT_EQ(form.windowTitle(), "Event Filters");
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"First", "Second"}));

  // A notice for a new filter must reach the open dialog without FillList being called. The one
  // for another user comes the same way and must change nothing on screen.
  client_.Added(*Filter(34, "Third"));
  client_.Added(*Filter(35, "Not mine", kOtherUserId));
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"First", "Second", "Third"}));
  client_.Updated(*Filter(31, "Renamed"));
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"First", "Renamed", "Third"}));
  // A filter leaving the list is gone from the dialog at once, though still in the list while
  // its notice runs.
  client_.Deleted(*Filter(30, "First"));
  // Renamed moves up as First leaves; the entries keep the order of their keys and are not sorted
  // by name.
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"Renamed", "Third"}));

  // Without a selection "Edit" and "Delete" open nothing and send nothing.
  client_.sent.clear();
  form.btnEditClick();
  form.btnDeleteClick();
  EXPECT_TRUE(client_.sent.empty());
}

TEST_F(EventFilterFm, AddSendsOneNewFilterWithTheOwnIdListedWhenTheServerEchoesIt) {
  TEventFilterForm form({"Main"});
  auto added =
      SentOnOK([&] { form.btnAddClick(); },
               [](TEditEventFilterForm& dialog) {
                 EXPECT_EQ(dialog.windowTitle(), "Add Event Filter");
                 // A new filter: anyone's events of every kind, everything admitted.
                 EXPECT_TRUE(dialog.rbAny->isChecked());
                 EXPECT_TRUE(dialog.cbBidOfr->isChecked() && dialog.cbBettered->isChecked() &&
                             dialog.cbBuySell->isChecked());
                 EXPECT_FALSE(dialog.cbPopUp->isChecked());
                 // A new filter names no group, which opens with all of them ticked, as any empty
                 // list does.
                 EXPECT_EQ(Entries(*dialog.clbGroups).front(), "+Alpha");
                 dialog.edtName->setText(QStringLiteral("Alpha bids"));
                 // Unticks all and ticks one again, so exactly one id is stored. Leaving all
                 // ticked, or none, would have stored an empty list.
                 dialog.CheckAll(*dialog.clbGroups, false);
                 Tick(*dialog.clbGroups, "Alpha", true);
                 dialog.cbTabs->setCurrentIndex(0);
               },
               kMsgAddDListElem);
  ASSERT_NE(added, nullptr);
  // A new filter goes out with key 0; the real key comes back with the echo.
  EXPECT_EQ(added->EventFilterID, 0u);
  EXPECT_EQ(added->DLSUserId, kLogOnUserId);
  EXPECT_EQ(added->Name, "Alpha bids");
  EXPECT_TRUE(added->Any && added->BidOffer && added->Bettered && added->Trade);
  EXPECT_EQ(added->Groups, "1");
  EXPECT_EQ(added->TabDisplay, "Main");
  EXPECT_FALSE(added->IsDeleted);
  // Nothing is listed on sending. The entry appears when the echo arrives, so a refused add would
  // leave no trace in the list.
  EXPECT_EQ(form.lb->count(), 0);

  added->EventFilterID = 40;  // the key the server gives
  client_.Added(*added);
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"Alpha bids"}));

  // Cancel sends nothing.
  client_.sent.clear();
  // The sequence is the same as for OK, but Cancel is pressed, so SentOnOK with its demand for one
  // request cannot be used here.
  WhenDialogOpens<TEditEventFilterForm>(
      [](TEditEventFilterForm& dialog) { QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton); });
  form.btnAddClick();
  EXPECT_TRUE(client_.sent.empty());
}

TEST_F(EventFilterFm, EditSendsOneUpdateAndTheListIsRefreshedOnTheEcho) {
  client_.Put(Filters(), *Filter(30, "Old"));
  client_.Put(Filters(), *Filter(31, "Other"));
  TEventFilterForm form;
  Select(form, "Old");
  // The edit changes two members, and the record is sent under the key it had, which is how the
  // server tells an update of filter 30 from a new one.
  auto updated = SentOnOK([&] { form.btnEditClick(); },
                          [](TEditEventFilterForm& dialog) {
                            EXPECT_EQ(dialog.windowTitle(), "Edit Event Filter");
                            EXPECT_EQ(ToCp1252(dialog.edtName->text()), "Old");
                            dialog.edtName->setText(QStringLiteral("New"));
                            dialog.cbPopUp->setChecked(true);
                          },
                          kMsgUpdateDListElems);
  ASSERT_NE(updated, nullptr);
  EXPECT_EQ(updated->EventFilterID, 30u);
  EXPECT_EQ(updated->Name, "New");
  EXPECT_TRUE(updated->PopUp);
  EXPECT_FALSE(updated->IsDeleted);
  // The list's own element waits for the echo, as the dialog does; meanwhile another filter's
  // notice leaves it as it is.
  EXPECT_EQ(Filters().FindElem(30)->Name, "Old");
  EXPECT_EQ(form.PendingKey(), std::optional<uint32_t>(30));
  // Filter 31 changes while the answer for 30 is awaited. The dialog goes on showing "Other" and
  // catches up on both names when the echo for 30 has come.
  client_.Updated(*Filter(31, "Other 2"));
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"Old", "Other"}));
  client_.Updated(*updated);
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"New", "Other 2"}));
  EXPECT_EQ(Filters().FindElem(30)->Name, "New");
  // With the echo the wait is over and the pending key is cleared.
  EXPECT_EQ(form.PendingKey(), std::nullopt);

  // A double click edits too.
  Select(form, "Other 2");
  WhenDialogOpens<TEditEventFilterForm>([](TEditEventFilterForm& dialog) {
    EXPECT_EQ(ToCp1252(dialog.edtName->text()), "Other 2");
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  // Emits the signal directly instead of imitating two mouse clicks, which is enough to show that
  // it is connected to the editor.
  emit form.lb->itemDoubleClicked(form.lb->currentItem());
  // Still the one update of the first edit: sent was not cleared since, echoes are not counted as
  // requests, and Cancel added none.
  EXPECT_EQ(Sent(kMsgUpdateDListElems).size(), 1u);
}

TEST_F(EventFilterFm, DeleteSendsIsDeletedItsTimeAndTheEditorsChangesInOneUpdate) {
  // Holds the time still for the whole test, so the deletion time can be compared exactly instead
  // of within a tolerance.
  const TFakeClock clock(EncodeDateTime({2024, 5, 6, 14, 30, 15}));
  client_.Put(Filters(), *Filter(30, "Doomed"));
  TEventFilterForm form;
  Select(form, "Doomed");
  // Delete opens the same editor as its confirmation, and what was changed there goes along with
  // the deletion in a single request.
  auto updated = SentOnOK([&] { form.btnDeleteClick(); },
                          [](TEditEventFilterForm& dialog) {
                            EXPECT_EQ(dialog.windowTitle(), "Delete Event Filter");
                            dialog.edtName->setText(QStringLiteral("Doomed, renamed"));
                          },
                          kMsgUpdateDListElems);
  ASSERT_NE(updated, nullptr);
  EXPECT_EQ(updated->EventFilterID, 30u);
  EXPECT_TRUE(updated->IsDeleted);
  EXPECT_EQ(updated->DeletedDateTime, clock.Time());
  EXPECT_EQ(updated->Name, "Doomed, renamed");
  client_.Updated(*updated);
  // The echo carries IsDeleted, and the dialog leaves such filters out just as it does when it is
  // first filled.
  EXPECT_EQ(form.lb->count(), 0);
  EXPECT_NE(Filters().FindElem(30), nullptr);  // still in the list, marked deleted

  // Cancel in the confirmation deletes nothing.
  client_.Put(Filters(), *Filter(31, "Kept"));
  // Filled by hand, because the filter was put straight into the client's list and did not come as
  // a notice like those above.
  form.FillList();
  Select(form, "Kept");
  client_.sent.clear();
  WhenDialogOpens<TEditEventFilterForm>(
      [](TEditEventFilterForm& dialog) { QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton); });
  form.btnDeleteClick();
  EXPECT_TRUE(client_.sent.empty());
  EXPECT_FALSE(Filters().FindElem(31)->IsDeleted);
}

// A filter can vanish in two ways, and the editor can be open for an edit or for a delete. The
// four rows cover both ways with both buttons, and the outcome must be the same.
TEST_F(EventFilterFm, AFilterDeletedWhileItsEditorIsOpenIsSaidAndNotSentAgain) {
  struct Row {
    const char* name;
    std::function<void(TTestBrokerClient&)> meanwhile;
    std::function<void(TEventFilterForm&)> press;
  };
  // Takes the element out of the client's list altogether, while the next lambda leaves it there
  // with IsDeleted set.
  const auto removed = [](TTestBrokerClient& c) { c.Deleted(*Filter(30, "F")); };
  const auto marked = [](TTestBrokerClient& c) {
    auto f = Filter(30, "F");
    f->IsDeleted = true;
    c.Updated(*f);
  };
  const auto edit = [](TEventFilterForm& f) { f.btnEditClick(); };
  const auto del = [](TEventFilterForm& f) { f.btnDeleteClick(); };
  // clang-format off
  const Row rows[] = {
    {"edit, removed from the list",  removed, edit},
    {"edit, marked deleted",         marked,  edit},
    {"delete, removed from the list", removed, del},
    {"delete, marked deleted",       marked,  del},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one client. After a row that only marked the filter, the marked element is
    // still there and has to go before a fresh one is put in under the same key.
    if (Filters().FindElem(30) != nullptr) client_.Deleted(*Filter(30, "F"));
    client_.Put(Filters(), *Filter(30, "F"));
    services_.lines.clear();
    TEventFilterForm form;
    Select(form, "F");
    client_.sent.clear();
    TMessageBoxScript boxes;
    WhenDialogOpens<TEditEventFilterForm>([&](TEditEventFilterForm& dialog) {
      // Runs inside the open modal editor, so the notice arrives between opening and OK, as it
      // would from a server.
      row.meanwhile(client_);
      EXPECT_EQ(DeletedMark(dialog), kFilterDeleted);
      dialog.edtName->setText(QStringLiteral("Changed"));
      EXPECT_TRUE(SaveSaysDeleted(*dialog.OKBtn, boxes, kFilterDeleted));
      // A refused OK must leave the editor open with what was typed, so the user can still read or
      // copy it.
      EXPECT_TRUE(dialog.isVisible());
      // OK no longer closes the editor, so Cancel has to. Otherwise the press further down would
      // never return.
      QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
    });
    row.press(form);
    EXPECT_TRUE(client_.sent.empty());
    EXPECT_EQ(form.lb->count(), 0);
    const TEventFilter* left = Filters().FindElem(30);
    // Present just in the rows where the filter was marked. The typed "Changed" must not have
    // reached the list's own element.
    if (left != nullptr) {
      EXPECT_EQ(left->Name, "F");
    }
  }
}

TEST_F(EventFilterFm, WithoutAConnectionNothingIsSentAndTheUserIsTold) {
  client_.Put(Filters(), *Filter(30, "F"));
  TEventFilterForm form;
  Select(form, "F");
  // The connection goes after the form is built and a filter selected, as when it drops while the
  // user is working.
  client_.IsLoggedOn = false;
  client_.sent.clear();
  TMessageBoxScript boxes;
  // The two handlers have the same signature, so pointers to them can share one loop. Each press
  // must end in one message, which gives the two boxes counted below.
  for (const auto& press : {&TEventFilterForm::btnAddClick, &TEventFilterForm::btnEditClick}) {
    WhenDialogOpens<TEditEventFilterForm>([](TEditEventFilterForm& dialog) {
      dialog.edtName->setText(QStringLiteral("Changed"));
      QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    (form.*press)();
  }
  EXPECT_TRUE(client_.sent.empty());
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
  EXPECT_EQ(Filters().FindElem(30)->Name, "F");
}

TEST_F(EventFilterFm, TheRealDialogsAddAFilterAndClose) {
  client_.Put(Filters(), *Filter(30, "Alpha trades"));
  auto popUp = Filter(31, "Pop-ups");
  popUp->PopUp = true;
  client_.Put(Filters(), *popUp);
  client_.sent.clear();
  // Two modal dialogs, one inside the other: this callback runs while the list is open, and it
  // arranges the editor's callback before it clicks Add. That click returns when the editor has
  // closed, and then Close ends the list.
  WhenDialogOpens<TEventFilterForm>([](TEventFilterForm& dialog) {
    EXPECT_EQ(dialog.lb->count(), 2);
    dialog.lb->setCurrentRow(0);
    SaveScreenshot(dialog, QStringLiteral("EventFilterForm"));
    WhenDialogOpens<TEditEventFilterForm>([](TEditEventFilterForm& editor) {
      editor.edtName->setText(QStringLiteral("Beta offers"));
      Tick(*editor.clbGroups, "Alpha", false);
      Tick(*editor.clbTerms, "Other", false);
      editor.cbPopUp->setChecked(true);
      // The box is sorted, so index 1 is "Main", although the caller passes "Main" first and
      // "Alerts" second.
      editor.cbTabs->setCurrentIndex(1);
      SaveScreenshot(editor, QStringLiteral("EditEventFilterForm"));
      QTest::mouseClick(editor.OKBtn, Qt::LeftButton);
    });
    QTest::mouseClick(dialog.btnAdd, Qt::LeftButton);
    QTest::mouseClick(dialog.btnClose, Qt::LeftButton);
  });
  // Returns after Close was clicked, so all checks made in the callbacks have run by then.
  TEventFilterForm::Execute(nullptr, {"Main", "Alerts"});
  auto added = Sent(kMsgAddDListElem);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->Name, "Beta offers");
  // Ids follow the order of the texts shown, beta, Gone and Twelve, and not that of the numbers.
  // The deleted group counts too, since it is listed and ticked.
  EXPECT_EQ(added[0]->Groups, "2,20,12");
  EXPECT_EQ(added[0]->Terms, "3,5,7,10");
  EXPECT_TRUE(added[0]->PopUp);
  EXPECT_EQ(added[0]->TabDisplay, "Main");
  // The dialog's view went with it; the one left awaits the server's answer to the add.
  EXPECT_EQ(TEditWatch::Pending(), 1);
  EXPECT_EQ(Filters().Views().size(), 1u);

  // Without a client nothing opens.
  services_.client = nullptr;
  TEventFilterForm::Execute();
}

}  // namespace

// The demo trader against the real list server: a filter added through the dialog, offered the
// main window's event tabs, comes back under the key the server gives it and is listed.
class EventFilterFmOnTheTraderScreen : public TraderScreenTest {
 protected:
  // The demo trader's main window, logged on to the server on the demo data.
  TTraderScreen& StartDemo() {
    // The server has to run first: ServerParameter, used for the start-up below, tells the trader
    // where to find it.
    StartServerOnData(SourceFolder() + "/tools/listserver/demo");
    AgreeAndLogOn("demo", "demo1");
    return RunStartup({ServerParameter()});
  }
};

TEST_F(EventFilterFmOnTheTraderScreen, AnAddedFilterComesBackFromTheServerAndIsListed) {
  TTraderScreen& screen = StartDemo();
  // Stops here if the start-up did not run through, as the lines below use the client it sets up.
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  TBrokerAppClient& client = *screen.Client();

  TEventFilterForm form(screen.EventTabNames());
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"Everything", "My account"}));
  WhenDialogOpens<TEditEventFilterForm>([](TEditEventFilterForm& dialog) {
    ASSERT_EQ(dialog.cbTabs->count(), 2);
    EXPECT_EQ(dialog.cbTabs->itemText(0), "Events");
    EXPECT_EQ(dialog.cbTabs->itemText(1), "My Alerts");
    dialog.edtName->setText(QStringLiteral("Alerts"));
    dialog.cbPopUp->setChecked(true);
    dialog.cbTabs->setCurrentIndex(0);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  form.btnAddClick();
  // The answer comes from another process, so the test waits for it. qWaitFor keeps handling
  // events meanwhile, without which the echo would never reach the form. On failure the server's
  // own output is shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.lb->count() == 3; }, 10000))
      << server_->StderrText();
  EXPECT_EQ(Texts(*form.lb), (std::vector<std::string>{"Everything", "My account", "Alerts"}));

  // The list holds every user's filters; the demo's second trader has filters of his own.
  TEventFilterClientDList& filters = *client.GetEventFilterDList();
  int own = 0;
  // Adds a comparison, which counts as 1 or 0. The total is the two filters of the demo data plus
  // the one just added.
  for (int i = 0; i < filters.Count(); ++i) own += filters.Item(i)->DLSUserId == client.DLSUserId;
  ASSERT_EQ(own, 3);
  const TEventFilter* added = nullptr;
  const TEventFilter* demo = nullptr;
  for (int i = 0; i < filters.Count(); ++i) {
    if (filters.Item(i)->Name == "Alerts") added = filters.Item(i);
    if (filters.Item(i)->Name == "Everything") demo = filters.Item(i);
  }
  ASSERT_TRUE(added != nullptr && demo != nullptr);
  // The filter was sent with key 0, so any other value was given by the server, and it must not be
  // one already in use.
  EXPECT_NE(added->EventFilterID, 0u);
  EXPECT_NE(added->EventFilterID, demo->EventFilterID);
  EXPECT_EQ(added->DLSUserId, client.DLSUserId);
  // All but PopUp are what a new filter starts with, so they have survived the way to the server
  // and back untouched.
  EXPECT_TRUE(added->Any && added->BidOffer && added->Bettered && added->Trade && added->PopUp);
  EXPECT_EQ(added->TabDisplay, "Events");
}

// Groups and assets deleted on the server while the editor is open leave their lists; one the
// filter names stops OK, which says why and sends nothing. "Everything" names no group and no
// asset: all are ticked.
TEST_F(EventFilterFmOnTheTraderScreen, DeletedGroupsAndAssetsLeaveTheEditorAndOneItNamesStopsOK) {
  TTraderScreen& screen = StartDemo();
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  TBrokerAppClient& client = *screen.Client();
  using TEdit = std::function<void(TEditEventFilterForm&)>;
  // Groups and assets go through the same steps, so a row names the list widget, the client list
  // behind it and the two records to delete. In each row the first deletion touches nothing the
  // filter names, and the second does.
  struct Row {
    const char* name;
    QListWidget* TEditEventFilterForm::*list;
    TClientDList& records;
    // Before each delete: the first leaves quietly, the second is named.
    TEdit beforeQuiet;
    // In the groups row all are ticked, which names none, so group 3 can go quietly. Unticking one
    // group makes the filter name the remaining ones, and the loss of group 1 is then reported. In
    // the assets row just 14 is ticked, so 13 goes quietly and 14 does not.
    uint32_t quiet;
    const char* quietText;
    TEdit beforeNamed;
    uint32_t named;
    const char* namedText;
    const char* said;
  };
  const TEdit asOpened = [](TEditEventFilterForm&) {};
  // clang-format off
  const Row rows[] = {
    {"groups, all ticked, then one unticked", &TEditEventFilterForm::clbGroups,
     *client.GetInstrumentGroupDList(),
     asOpened, 3, "Sovereigns USD",
     [](TEditEventFilterForm& d) { Tick(*d.clbGroups, "Consumer & Telecom USD", false); },
     1, "Industrials USD", kGroupDeleted},
    {"assets, one ticked", &TEditEventFilterForm::clbAssets,
     *client.GetSecurityDefinitionDList(),
     [](TEditEventFilterForm& d) {
       QTest::mouseClick(d.btnAssetsNone, Qt::LeftButton);
       Tick(*d.clbAssets, "PELLFD 5Y", true);
     },
     13, "PELLFD 3Y", asOpened, 14, "PELLFD 5Y", kAssetDeleted},
  };
  // clang-format on
  const std::string updated = "class " + std::to_string(TEventFilter::kClassId) + ": key 1 updated";
  TEventFilterForm form(screen.EventTabNames());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Deletes through the client and waits until the record has left the client's own list, so the
    // editor has had the notice before it is checked. The key must exist, because the result of
    // FindByKey is dereferenced.
    const auto deleteOnServer = [&](uint32_t key) {
      row.records.DeleteElem(*row.records.FindByKey(key));
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return row.records.FindByKey(key) == nullptr; }, kServerWaitMs));
    };
    TMessageBoxScript boxes;
    // Proves that the callback ran to its end. If the editor never opened, none of the checks
    // inside would run, and the test could pass for nothing.
    bool shown = false;
    WhenDialogOpens<TEditEventFilterForm>([&](TEditEventFilterForm& dialog) {
      QListWidget& list = *(dialog.*row.list);
      row.beforeQuiet(dialog);
      deleteOnServer(row.quiet);
      EXPECT_EQ(list.findItems(QString::fromLatin1(row.quietText), Qt::MatchExactly).size(), 0);
      // The entry is gone from the list but the editor shows no mark, which is what sets the first
      // deletion apart from the second.
      EXPECT_EQ(DeletedMark(dialog), "");
      row.beforeNamed(dialog);
      deleteOnServer(row.named);
      EXPECT_EQ(list.findItems(QString::fromLatin1(row.namedText), Qt::MatchExactly).size(), 0);
      EXPECT_EQ(DeletedMark(dialog), row.said);
      // The distance from the start of the array is the row's index, so the two screenshots get
      // different names. This works because the loop takes row by reference.
      SaveScreenshot(dialog, QStringLiteral("EditEventFilterFormDeleted%1").arg(&row - rows));
      EXPECT_TRUE(SaveSaysDeleted(*dialog.OKBtn, boxes, row.said));
      EXPECT_TRUE(dialog.isVisible());
      shown = true;
      QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
    });
    // Nothing is changed on OK in either row, so the same form and its first entry serve again the
    // second time.
    form.lb->setCurrentRow(0);
    ASSERT_EQ(form.lb->currentItem()->text(), "Everything");
    form.btnEditClick();
    EXPECT_TRUE(shown);
    // Waits for an answer from the server first. An update sent by the refused OK would have been
    // handled by then, so its absence from the output means that it was not sent.
    ASSERT_TRUE(RoundTrip(client));
    EXPECT_EQ(server_->StderrText().find(updated), std::string::npos);
  }
}
