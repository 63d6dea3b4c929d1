#include "backoffice/BackOfficeParts.h"

#include <QApplication>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "framework/errors/Exceptions.h"
#include "platform/MessageBox.h"

void RefuseEntry(const char* caption, const char* text, QWidget& focus) {
  TMessageBoxRequest request;
  request.Kind = TMessageBoxKind::Error;
  request.Caption = caption;
  request.Text = text;
  ShowMessageBox(request);
  focus.setFocus();
}

TStatusShown::TStatusShown(QLabel& label) : label_(label) {
  label_.show();
  QApplication::processEvents();
}

TStatusShown::~TStatusShown() { label_.hide(); }
