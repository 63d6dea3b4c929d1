#pragma once

// A list whose items a window draws, each of one height, and whose presses and double clicks the
// window may take: the owner-drawn lists of the detail areas.

#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <functional>

class TDrawnList : public QListWidget {
 public:
  using TDraw = std::function<void(QPainter&, int, const QRect&)>;
  using TPress = std::function<void(Qt::MouseButton, int, int)>;

  TDrawnList(QWidget* parent, int itemHeight, TDraw draw);
  TPress OnPress;
  std::function<void()> OnDoubleClick;
  // Asks for width while there is room (no narrower than 60 pixels, or width when less); 0: the
  // list's own size hint.
  void SetPreferredWidth(int width);
  QSize sizeHint() const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int preferredWidth_ = 0;
};

// A cross from (x, y) to (x + size, y + size) in the painter's pen.
void DrawCross(QPainter& painter, int size, int x, int y);
