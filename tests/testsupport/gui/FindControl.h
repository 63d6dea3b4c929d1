#pragma once

// A window's control found by its object name, as tests reach the controls a window keeps to
// itself. The search runs through every descendant of owner, its direct children first. A control
// that is not found records a test failure where it is asked for, and the answer is nullptr.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

template <class T>
T* FindControl(const QObject* owner, const char* name) {
  T* found = owner != nullptr ? owner->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  if (found == nullptr) ADD_FAILURE() << "no control named " << name;
  return found;
}
