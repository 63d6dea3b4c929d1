/*
 * Turns a comma-separated format string into control settings and builds a new string from them,
 * changing only what the user touched. Execute loads the string, runs the dialog and asks
 * ResultString for the outcome. LoadFromString keeps the raw items and records what each control
 * showed, and ResultString checks the controls against that record to choose between raw item and
 * control value. Control signals and the flash timer both end in UpdateSample, which repaints from
 * the controls and the flash count alone.
 */
#include "trader/preferences/CellFormatFm.h"

#include <QColorDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "desktop/CellLook.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/WinColors.h"
#include "framework/text/NumberText.h"
#include "platform/WinText.h"

namespace {

constexpr int kFlashIntervalMs = 750;
// ColorList must add "Custom..." before the named colours: SelectColor searches only the entries
// after this index.
constexpr int kCustomIndex = 0;

struct TNamedColor {
  const char* Name;
  // Signed, so a system colour with its high byte set is negative: index 5 is 0xFF000005, or
  // -16777211.
  int32_t Value;
};

// The sixteen standard colours, then the four extended ones, as 0x00BBGGRR.
// clang-format off
constexpr std::array<TNamedColor, 20> kPlainColors = {{
  {"Black", 0x000000},   {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
  {"Navy", 0x800000},    {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
  {"Silver", 0xC0C0C0},  {"Red", 0x0000FF},    {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
  {"Blue", 0xFF0000},    {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
  {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6}, {"Cream", 0xF0FBFF}, {"Medium Gray", 0xA4A0A0},
}};
// The system colours by their Windows index; index 25 is unused and left out.
constexpr std::array<TNamedColor, 30> kSystemColors = {{
  {"Scroll Bar", SystemColor(0)},            {"Background", SystemColor(1)},
  {"Active Caption", SystemColor(2)},        {"Inactive Caption", SystemColor(3)},
  {"Menu", SystemColor(4)},                  {"Window", SystemColor(5)},
  {"Window Frame", SystemColor(6)},          {"Menu Text", SystemColor(7)},
  {"Window Text", SystemColor(8)},           {"Caption Text", SystemColor(9)},
  {"Active Border", SystemColor(10)},        {"Inactive Border", SystemColor(11)},
  {"Application Workspace", SystemColor(12)}, {"Highlight", SystemColor(13)},
  {"Highlight Text", SystemColor(14)},       {"Button Face", SystemColor(15)},
  {"Button Shadow", SystemColor(16)},        {"Gray Text", SystemColor(17)},
  {"Button Text", SystemColor(18)},          {"Inactive Caption Text", SystemColor(19)},
  {"Button Highlight", SystemColor(20)},     {"3D Dark Shadow", SystemColor(21)},
  {"3D Light", SystemColor(22)},             {"Info Text", SystemColor(23)},
  {"Info Background", SystemColor(24)},      {"Hot Light", SystemColor(26)},
  {"Gradient Active Caption", SystemColor(27)}, {"Gradient Inactive Caption", SystemColor(28)},
  {"Menu Highlight", SystemColor(29)},       {"Menu Bar", SystemColor(30)},
}};
// clang-format on

QIcon Swatch(int32_t value) {
  QPixmap pixmap(16, 12);
  pixmap.fill(QColorFromColorValue(value));
  return QIcon(pixmap);
}

// Changes data and icon together but not the current index, so a list already on this entry emits
// no currentIndexChanged.
void SetCustomEntry(QComboBox& list, int32_t value) {
  list.setItemData(kCustomIndex, value);
  list.setItemIcon(kCustomIndex, Swatch(value));
}

QComboBox* ColorList(const char* name, int32_t initial, QWidget* parent) {
  auto* list = Named(new QComboBox(parent), name);
  list->addItem(QStringLiteral("Custom..."));
  for (const TNamedColor& color : kPlainColors) {
    list->addItem(Swatch(color.Value), QString::fromLatin1(color.Name), color.Value);
  }
  for (const TNamedColor& color : kSystemColors) {
    list->addItem(Swatch(color.Value), QString::fromLatin1(color.Name), color.Value);
  }
  // The custom entry gets a value even when a named colour is selected next, so each entry of the
  // list carries data and the colour dialog has a start colour.
  SetCustomEntry(*list, initial);
  TCellFormatForm::SelectColor(*list, initial);
  return list;
}

std::optional<int32_t> WholeNumber(const std::string& item) {
  const std::optional<int64_t> value = ReadInteger(item).Whole();
  if (!value) return std::nullopt;
  // Narrowing maps the unsigned spelling of a system colour to the signed one in the lists:
  // 4278190095 (0xFF00000F) becomes -16777201, "Button Face".
  return static_cast<int32_t>(*value);
}

}  // namespace

TCellFormatForm::TCellFormatForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CellFormatForm"));
  setWindowTitle(QStringLiteral("Cell Format"));
  // CustomizeWindowHint with only the title hint leaves out the title bar's close button; Escape
  // still rejects through QDialog.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  const TCellLook fresh;
  cbFont = Named(new QComboBox(this), "cbFont");
  cbFont->addItems(QFontDatabase::families());
  // MatchFixedString compares the whole name without regard to case. A font that is not installed
  // gives -1, which leaves the list without a selection.
  cbFont->setCurrentIndex(cbFont->findText(FromCp1252(fresh.FontName), Qt::MatchFixedString));
  cbSize = Named(new QComboBox(this), "cbSize");
  cbSize->addItems({QStringLiteral("8"), QStringLiteral("10")});
  cbSize->setCurrentIndex(cbSize->findText(QString::number(fresh.FontSize)));
  cbBold = Named(new QCheckBox(QStringLiteral("Bold"), this), "cbBold");
  cbItalic = Named(new QCheckBox(QStringLiteral("Italic"), this), "cbItalic");
  cbFlash = Named(new QCheckBox(QStringLiteral("Flash"), this), "cbFlash");
  cbColor1 = ColorList("cbColor1", fresh.FontColor, this);
  cbColor2 = ColorList("cbColor2", fresh.Color, this);

  Sample = NamedLabel("Sample", QStringLiteral("Sample"), this);
  Sample->setAlignment(Qt::AlignCenter);
  Sample->setFrameShape(QFrame::Panel);
  Sample->setFrameShadow(QFrame::Sunken);
  // A label does not paint its palette's Window colour by itself; without this the background
  // colour would not show.
  Sample->setAutoFillBackground(true);
  Sample->setFixedSize(260, 70);

  Flasher = Named(new QTimer(this), "Flasher");
  Flasher->setInterval(kFlashIntervalMs);
  connect(Flasher, &QTimer::timeout, this, [this] { FlasherTimer(); });

  // Connected only after the lists have their initial values and Sample exists, because
  // UpdateSample uses all of them.
  for (QComboBox* list : {cbFont, cbSize, cbColor1, cbColor2}) {
    connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdateSample(); });
  }
  for (QCheckBox* box : {cbBold, cbItalic, cbFlash}) {
    connect(box, &QCheckBox::toggled, this, [this] { UpdateSample(); });
  }
  // "activated" fires only on a user's choice, and also when the entry is already current. So
  // SelectColor never opens the colour dialog, and choosing "Custom..." again does.
  for (QComboBox* list : {cbColor1, cbColor2}) {
    connect(list, &QComboBox::activated, this, [this, list](int index) {
      if (index == kCustomIndex) PickCustomColor(*list);
    });
  }

  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Font"), cbFont);
  fields->addRow(QStringLiteral("Size"), cbSize);
  auto* styles = new QHBoxLayout;
  styles->addWidget(cbBold);
  styles->addWidget(cbItalic);
  styles->addWidget(cbFlash);
  styles->addStretch();
  fields->addRow(QString(), styles);
  fields->addRow(QStringLiteral("Font Color"), cbColor1);
  fields->addRow(QStringLiteral("Background"), cbColor2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(Sample, 0, Qt::AlignHCenter);
  layout->addLayout(ButtonRow({OKBtn, CancelBtn}));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  UpdateSample();
}

bool TCellFormatForm::Execute(std::string& s, QWidget* parent) {
  TCellFormatForm form(parent);
  form.LoadFromString(s);
  if (form.exec() != QDialog::Accepted) return false;
  // s is written only after OK, so a cancelled dialog leaves the caller's string untouched.
  s = form.ResultString();
  TellKeptFields(form);
  return true;
}

void TCellFormatForm::LoadFromString(const std::string& s) {
  original_ = s;
  items_ = CellFormatItems(s);
  const std::vector<std::string>& items = items_;
  if (items.size() < kCellFormatMinItems) return;
  // What a control cannot show (a font or size the lists lack, a flag other than 0 or 1, a colour
  // that is no number) is kept as the string has it until the user sets that control.
  ShowKeptItem(*cbFont, cbFont->findText(FromCp1252(items[0]), Qt::MatchFixedString),
               items[0].empty());
  ShowKeptItem(*cbSize, cbSize->findText(FromCp1252(items[1]), Qt::MatchFixedString),
               items[1].empty());
  for (auto [box, item] : {std::pair(cbBold, &items[2]), std::pair(cbItalic, &items[3]),
                           std::pair(cbFlash, &items[4])}) {
    // Only the exact text "1" ticks the box. Other text than "0" is flagged on the next line as
    // something the box cannot show.
    box->setChecked(*item == "1");
    RememberShown(*box, *item != "1" && *item != "0");
  }
  // A null item means the string has no such field: the list stays as it is and nothing is
  // flagged. An item that is no number also leaves the selection, but is flagged as not shown.
  const auto color = [](QComboBox& list, const std::string* item) {
    const std::optional<int32_t> value = item != nullptr ? WholeNumber(*item) : std::nullopt;
    if (value) SelectColor(list, *value);
    RememberShown(list, item != nullptr && !value);
  };
  color(*cbColor1, &items[5]);
  color(*cbColor2, items.size() > kCellFormatMinItems ? &items[6] : nullptr);
  // Needed when a load puts a new value into a custom entry that is already current, since no
  // signal reports that.
  UpdateSample();
}

std::string TCellFormatForm::ResultString() const {
  // The order must match the items of the string and texts below, as one index k serves all three.
  const QWidget* const controls[] = {cbFont, cbSize, cbBold, cbItalic, cbFlash, cbColor1, cbColor2};
  // Nothing set by the user: the string as it came, every item and any beyond the seven.
  if (std::all_of(std::begin(controls), std::end(controls),
                  [](const QWidget* c) { return ShowsAsRemembered(*c); })) {
    return original_;
  }
  const auto flag = [](const QCheckBox* box) { return box->isChecked() ? "1" : "0"; };
  // A list without a selection reads as black, as a colour list shows nothing else.
  const std::string texts[] = {
      ToCp1252(cbFont->currentText()),
      ToCp1252(cbSize->currentText()),
      flag(cbBold),
      flag(cbItalic),
      flag(cbFlash),
      std::to_string(SelectedColor(*cbColor1).value_or(0)),
      std::to_string(SelectedColor(*cbColor2).value_or(0)),
  };
  // Each item the user left as shown keeps its text as it came.
  std::string text;
  for (size_t k = 0; k < std::size(texts); ++k) {
    if (k > 0) text += ',';
    // With "Arial,8,0,0,0,255" and Bold newly ticked, the result starts "Arial,8,1,0,0,255". There
    // is no seventh raw item, so the size check makes the background come from its list.
    text += k < items_.size() && ShowsAsRemembered(*controls[k]) ? items_[k] : texts[k];
  }
  return text;
}

std::optional<int32_t> TCellFormatForm::SelectedColor(const QComboBox& list) {
  const QVariant data = list.currentData();
  if (!data.isValid()) return std::nullopt;
  return static_cast<int32_t>(data.toInt());
}

void TCellFormatForm::SelectColor(QComboBox& list, int32_t value) {
  for (int i = kCustomIndex + 1; i < list.count(); ++i) {
    if (list.itemData(i).toInt() == value) {
      list.setCurrentIndex(i);
      return;
    }
  }
  // The entry is filled before it is selected, so the handler of currentIndexChanged already reads
  // the new value. For example, 255 selects "Red", while 1193046 matches no named colour and lands
  // here.
  SetCustomEntry(list, value);
  list.setCurrentIndex(kCustomIndex);
}

void TCellFormatForm::UpdateSample() {
  // Starts from the sample's present font, so a font or size list without a selection leaves that
  // property as it was.
  QFont font = Sample->font();
  if (!cbFont->currentText().isEmpty()) font.setFamily(cbFont->currentText());
  if (const std::optional<int32_t> size = WholeNumber(ToCp1252(cbSize->currentText()))) {
    font.setPointSize(DrawnFontSize(*size));
  }
  font.setBold(cbBold->isChecked());
  font.setItalic(cbItalic->isChecked());
  Sample->setFont(font);

  QColor text = QColorFromColorValue(SelectedColor(*cbColor1).value_or(0));
  QColor background = QColorFromColorValue(SelectedColor(*cbColor2).value_or(0));
  // The count goes to 1 after 750 ms (swapped) and to 2 after 1500 ms (normal), so a full cycle
  // takes two ticks.
  if (cbFlash->isChecked() && flashCount_ % 2 != 0) std::swap(text, background);
  QPalette palette = Sample->palette();
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Window, background);
  Sample->setPalette(palette);
}

void TCellFormatForm::FlasherTimer() {
  // The timer keeps running while "Flash" is unticked, but the count stands still, so ticking it
  // again resumes in the phase where it stopped.
  if (!cbFlash->isChecked()) return;
  ++flashCount_;
  UpdateSample();
}

void TCellFormatForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Flasher->start();
}

void TCellFormatForm::hideEvent(QHideEvent* event) {
  Flasher->stop();
  QDialog::hideEvent(event);
}

void TCellFormatForm::PickCustomColor(QComboBox& list) {
  const QColor start = QColorFromColorValue(list.itemData(kCustomIndex).toInt());
  const QColor picked = QColorDialog::getColor(start, this, QStringLiteral("Color"));
  // A cancelled colour dialog returns an invalid colour. The list then stays on "Custom..." with
  // the value it held before.
  if (!picked.isValid()) return;
  SelectColor(list, ColorValueFromQColor(picked));
  // If "Custom..." was already current, SelectColor changes its value without changing the index,
  // so the sample must be refreshed here.
  UpdateSample();
}
