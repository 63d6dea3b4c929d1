#include "backoffice/datasets/dlistviewfm.h"

#include <QFontMetrics>
#include <QTime>
#include <QVBoxLayout>
#include <exception>
#include <string>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "platform/WinText.h"

namespace {

// Room beyond the widest line, in pixels.
constexpr int kExtentMargin = 20;

TBrokerAppClient* ViewerClient() { return MainClient(); }

}  // namespace

TDListViewForm::TDListViewForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("DListViewForm");
  setWindowTitle("DList Viewer");
  resize(640, 420);
  cbList = new QComboBox(this);
  cbList->setObjectName("cbList");
  lb = new QListWidget(this);
  lb->setObjectName("lb");
  // Every row takes the first row's size, whose width carries the scroll width.
  lb->setUniformItemSizes(true);
  lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cbList);
  layout->addWidget(lb, 1);
  connect(cbList, &QComboBox::currentIndexChanged, this,
          [this] { ShowingErrors([this] { cbListChange(); }); });
  FormCreate();
}

TDListViewForm::~TDListViewForm() = default;

void TDListViewForm::FormCreate() {
  const QSignalBlocker blocker(cbList);
  cbList->clear();
  TBrokerAppClient* client = ViewerClient();
  if (client == nullptr) return;
  for (int index = 0; index < client->GetDListCount(false); ++index) {
    const TClientDList* list = client->GetBrokerDList(index);
    const TSerializableClass* cls = nullptr;
    if (list->IsWrapped && list->LocalClassId > 0 && list->LocalClassId <= UINT16_MAX) {
      cls = FindSerializableClass(static_cast<uint16_t>(list->LocalClassId));
    }
    if (cls == nullptr) cls = &list->ElemClass();
    cbList->addItem(QString::fromLatin1(cls->ClassName), index);
  }
  cbList->setCurrentIndex(-1);
}

void TDListViewForm::cbListChange() {
  extent_ = 0;
  view_.reset();
  lb->clear();
  TBrokerAppClient* client = ViewerClient();
  if (cbList->currentIndex() < 0 || client == nullptr) return;
  TClientDList* list = client->GetBrokerDList(cbList->currentData().toInt());
  if (list == nullptr) return;
  view_ = list->CreateView();
  const auto line = [this](const char* action) {
    return [this, action](TDListView*, TSerializable* elem) { AddLine(action, *elem); };
  };
  view_->OnElemAdded = line("Add");
  view_->OnElemUpdated = line("Upd");
  view_->OnElemDeleted = line("Del");
}

void TDListViewForm::AddLine(const std::string& action, const TSerializable& elem) {
  std::string xml;
  try {
    elem.ToXML(std::string(), xml);
  } catch (const std::exception& e) {
    // A record the XML form cannot hold (a date out of the calendar) is still told, by its class
    // and key, and why it is not shown whole.
    xml = std::string(elem.ClassName()) + " " + std::to_string(elem.GetPrimaryKeyValue()) +
          " (not shown: " + e.what() + ")";
  }
  const QString text = QTime::currentTime().toString("hh:mm:ss.zzz") + "   " +
                       QString::fromLatin1(action) + ":  " + FromCp1252(xml);
  // One line, cut with a mark, the whole record in the tooltip: a 64 KiB text with line breaks
  // never grows the item.
  auto* item = new QListWidgetItem(lb);
  SetItemLine(*item, text);
  const int width = QFontMetrics(lb->font()).horizontalAdvance(item->text()) + kExtentMargin;
  if (width <= extent_) return;
  extent_ = width;
  QListWidgetItem* first = lb->item(0);
  first->setSizeHint(QSize(extent_, QFontMetrics(lb->font()).height() + 2));
}
