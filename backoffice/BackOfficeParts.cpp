/*
 * Small helpers that the back office's windows call on their own; only the status guard holds
 * state, a reference to its label.
 */
#include "backoffice/BackOfficeParts.h"

#include <QApplication>
#include <QKeyEvent>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "desktop/SlotGuards.h"
#include "framework/errors/Exceptions.h"

bool EditOnEnter(const QObject* watched, const QEvent& event, const QObject& tree,
                 const std::function<void()>& edit) {
  // An event filter may watch several objects, so the sender is tested before the key.
  if (watched != &tree || event.type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent&>(event).key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  ShowingErrors(edit);
  return true;
}

bool AddsRecord(const QWidget& dialog) {
  return dialog.windowTitle().startsWith(QStringLiteral("Add"));
}

TStatusShown::TStatusShown(QLabel& label) : label_(label) {
  label_.show();
  // Paints the label before the lookup blocks the thread; other pending events run here too.
  QApplication::processEvents();
}

TStatusShown::~TStatusShown() { label_.hide(); }
