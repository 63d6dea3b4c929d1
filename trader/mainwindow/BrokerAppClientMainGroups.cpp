// The main window's work on whole instrument groups beside the curve matrix: the groups' HTML
// pages ("/GENHTML") and the Data menu's seeding of the swaption and cap/floor groups and its
// curve lookup.
#include <QPointer>
#include <QSaveFile>
#include <algorithm>
#include <chrono>
#include <iterator>

#include "backoffice/links/DDELinkGridFm.h"
#include "desktop/RecordEdits.h"
#include "desktop/ShownText.h"
#include "framework/client/Wait.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/matrix/CurveMatrix.h"
#include "trader/matrix/CurveMatrixPanel.h"

// ---- Group pages -------------------------------------------------------------------------------

void TTraderScreen::QueueHtmlGroup(uint32_t groupId) {
  if (!HtmlQueue || BC == nullptr) return;
  if (BC->GetInstrumentGroupDList()->FindElem(groupId) == nullptr) return;
  if (std::find(HtmlQueue->begin(), HtmlQueue->end(), groupId) != HtmlQueue->end()) return;
  HtmlQueue->push_back(groupId);
}

void TTraderScreen::WriteQueuedGroupPages() {
  while (HtmlQueue && !HtmlQueue->empty() && BC != nullptr) {
    const uint32_t groupId = HtmlQueue->front();
    HtmlQueue->erase(HtmlQueue->begin());
    const TInstrumentGroup* group = BC->GetInstrumentGroupDList()->FindElem(groupId);
    if (group == nullptr) continue;
    const std::string description = group->Description;
    try {
      WriteGroupHtml(*group);
    } catch (const std::exception& e) {
      // Said where the user looks, once per failed write, naming the group; the other pages
      // are still written.
      const std::string text = "Unable to write the page of group " +
                               ToCp1252(ShortLine(FromCp1252(description))) + ": " + e.what();
      Log(text);
      ShowOneLine(*StatusPanel2, FromCp1252(text));
    }
  }
}

void TTraderScreen::WriteGroupHtml(const TInstrumentGroup& group) {
  if (BC->GetExtendedInstrumentGroupDList()->FindElem(group.GroupId) == nullptr) return;
  // The group the matrix tabs would show for it: the last family tab its Description begins
  // with, then the first of that family's groups whose currency is in its own.
  std::string family;
  bool found = false;
  for (const std::string& text : CurveMatrixPanel->GroupFamilies()) {
    if (group.Description.compare(0, text.size(), text) == 0) {
      family = text;
      found = true;
    }
  }
  if (!found) return;
  const std::string currency = GroupCurrency(group.Description);
  const TInstrumentGroup* shown = nullptr;
  TInstrumentGroupClientDList& groups = *BC->GetInstrumentGroupDList();
  for (int i = 0; i < groups.Count() && shown == nullptr; ++i) {
    const TInstrumentGroup& candidate = *groups.Item(i);
    if (candidate.Description.compare(0, family.size(), family) == 0 &&
        currency.find(GroupCurrency(candidate.Description)) != std::string::npos) {
      shown = &candidate;
    }
  }
  if (shown == nullptr) return;
  const TExtendedInstrumentGroup* ext =
      BC->GetExtendedInstrumentGroupDList()->FindElem(shown->GroupId);
  if (ext == nullptr) return;
  const std::string page =
      MatrixHtml(*BC, BuildGroupMatrix(*BC, *shown, *ext), shown->Description, *ext);
  const std::string name = GroupPageName(group.Description, group.GroupId);
  QSaveFile file(FromCp1252(name));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(page.data(), static_cast<qint64>(page.size())) !=
          static_cast<qint64>(page.size()) ||
      !file.commit()) {
    throw Exception(file.errorString().toStdString());
  }
}

// ---- Data commands -----------------------------------------------------------------------------

namespace {

// Keeps a menu entry disabled while its command runs, so a click during a pause cannot start it
// a second time.
class TEntryBusy {
 public:
  explicit TEntryBusy(QAction* entry) : entry_(entry) { entry_->setEnabled(false); }
  ~TEntryBusy() {
    if (entry_ != nullptr) entry_->setEnabled(true);
  }
  TEntryBusy(const TEntryBusy&) = delete;
  TEntryBusy& operator=(const TEntryBusy&) = delete;

 private:
  QPointer<QAction> entry_;
};

struct TSeededFamily {
  const char* Description;
  std::string (*Range)(const std::string& currency);
};

const char* const kSeededCurrencies[] = {"EUR", "USD", "CHF", "STG", "YEN",
                                         "NKI", "DKR", "GRD", "ZAR", "CZK"};
const TSeededFamily kSeededFamilies[] = {
    {"Swaptions Live ", [](const std::string& c) { return "OrvoPDSwaptions_" + c; }},
    {"Swaptions Fixing ", [](const std::string& c) { return "OrvoPDSwaptions_" + c; }},
    {"Swaptions Vol ", [](const std::string& c) { return "OrvoPDSWAPSVOLB_" + c; }},
    {"CapsFloors Live ", [](const std::string& c) { return c + "fix!C6:BI18"; }},
    {"CapsFloors Fixing ", [](const std::string&) { return std::string("XInterface!R73:Y48"); }},
};
constexpr uint32_t kWhiteColour = 16777215;

// The yield curve of a group's securities, by GroupId from 0 to 18; later groups have none.
std::string CurveOfGroup(uint32_t groupId) {
  static const char* const kCurves[] = {"GBP", "USD", "EUR", "EUR", "EUR", "GBP", "USD",
                                        "EUR", "EUR", "EUR", "USD", "GBP", "GBP", "GBP",
                                        "GBP", "GBP", "EUR", "EUR", "USD"};
  return groupId < std::size(kCurves) ? kCurves[groupId] : "";
}

}  // namespace

void TTraderScreen::LoadFromFile1Click() {
  const TEntryBusy busy(LoadFromFile1);
  uint32_t groupId = 0;
  // A pause after each family lets the server's answers in.
  for (const TSeededFamily& family : kSeededFamilies) {
    for (const char* currency : kSeededCurrencies) {
      ++groupId;
      TInstrumentGroup group;
      group.GroupId = groupId;
      group.Description = family.Description + std::string(currency);
      SendAdd(*BC->GetInstrumentGroupDList(), group, "group " + group.Description);
      TExtendedInstrumentGroup ext;
      ext.GroupId = groupId;
      ext.ExcelRange = family.Range(currency);
      ext.BackgroundColor = kWhiteColour;
      ext.HighlightColor = kWhiteColour;
      SendAdd(*BC->GetExtendedInstrumentGroupDList(), ext,
              "the layout of group " + group.Description);
    }
    if (!PauseForEvents(std::chrono::milliseconds(SeedPauseMs))) return;
  }
}

void TTraderScreen::LookupAllAssets1Click() {
  TSystemParameterClientDList& parameters = *BC->GetSystemParameterDList();
  const TSystemParameter* address = nullptr;
  for (int i = 0; i < parameters.Count() && address == nullptr; ++i) {
    if (parameters.Item(i)->Name == "Bloomberg Address") address = parameters.Item(i);
  }
  if (address == nullptr || Trim(address->Value).empty()) return;
  const TEntryBusy busy(LookupAllAssets1);
  // The securities as they stand now; each is looked up again after a pause.
  TSecurityDefinitionClientDList& defs = *BC->GetSecurityDefinitionDList();
  std::vector<uint32_t> ids;
  for (int i = 0; i < defs.Count(); ++i) ids.push_back(defs.Item(i)->SecurityId);
  const int count = static_cast<int>(ids.size());
  int updated = 0;
  for (int i = 0; i < count; ++i) {
    const TSecurityDefinition* def = defs.FindElem(ids[i]);
    if (def == nullptr) continue;
    const std::string description = def->Description;
    const std::string curve = CurveOfGroup(def->InstrumentGroupId);
    if (!curve.empty() && curve != def->Curve) {
      const std::unique_ptr<TSecurityDefinition> changed = EditCopy(*def);
      changed->Curve = curve;
      SendEdit(defs, *changed, "the curve of " + description);
      ++updated;
    }
    if (i % 100 == 0 && !PauseForEvents(std::chrono::milliseconds(LookupPauseMs))) return;
    // The group's name on one line, so that the count stays in view.
    setWindowTitle(TitleLine(FromCp1252(description)) +
                   FromCp1252(" updated : " + std::to_string(updated) + "( " + std::to_string(i) +
                              " of " + std::to_string(count - 1) + " )"));
  }
  setWindowTitle(FromCp1252("Done updated : " + std::to_string(updated)));
}
