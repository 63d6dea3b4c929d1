/*
 * Lets a caller draw a list's rows and hear about its presses and double clicks. The constructor
 * installs a delegate that holds the draw function and the one item height, and the mouse
 * overrides run the base class before the callback, so the list has already handled the click when
 * the callback looks at it.
 */
#include "trader/DrawnList.h"

#include <algorithm>

namespace {

class TDrawnItemDelegate : public QStyledItemDelegate {
 public:
  TDrawnItemDelegate(QObject* parent, int height, TDrawnList::TDraw draw)
      : QStyledItemDelegate(parent), height_(height), draw_(std::move(draw)) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    // Clipping keeps a long text out of the neighbouring items; save and restore stop this clip,
    // and a pen or font set by draw_, from carrying over to the next item.
    painter->setClipRect(option.rect);
    draw_(*painter, index.row(), option.rect);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), height_};
  }

 private:
  int height_;
  TDrawnList::TDraw draw_;
};

}  // namespace

TDrawnList::TDrawnList(QWidget* parent, int itemHeight, TDraw draw) : QListWidget(parent) {
  setItemDelegate(new TDrawnItemDelegate(this, itemHeight, std::move(draw)));
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TDrawnList::SetPreferredWidth(int width) {
  preferredWidth_ = width;
  setMinimumWidth(std::min(width, 60));
}

QSize TDrawnList::sizeHint() const {
  if (preferredWidth_ <= 0) return QListWidget::sizeHint();
  return {preferredWidth_, QListWidget::sizeHint().height()};
}

void TDrawnList::mousePressEvent(QMouseEvent* event) {
  QListWidget::mousePressEvent(event);
  if (OnPress) {
    OnPress(event->button(), event->position().toPoint().x(), event->position().toPoint().y());
  }
}

void TDrawnList::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  if (OnDoubleClick) OnDoubleClick();
}

void DrawCross(QPainter& painter, int size, int x, int y) {
  painter.drawLine(x, y, x + size, y + size);
  painter.drawLine(x + size, y, x, y + size);
}
