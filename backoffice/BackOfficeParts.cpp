#include "backoffice/BackOfficeParts.h"

#include <QApplication>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "framework/errors/Exceptions.h"
#include "platform/MessageBox.h"

void RefuseEntry(const char* caption, const char* text, QWidget& focus) {
  ShowErrorBox(caption, text);
  focus.setFocus();
}

bool AddsRecord(const QWidget& dialog) {
  return dialog.windowTitle().startsWith(QStringLiteral("Add"));
}

TStatusShown::TStatusShown(QLabel& label) : label_(label) {
  label_.show();
  QApplication::processEvents();
}

TStatusShown::~TStatusShown() { label_.hide(); }
