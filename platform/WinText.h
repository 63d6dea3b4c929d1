#pragma once

// The one conversion between the system's 8-bit texts and Qt's strings. Records carry text as
// Windows-1252 bytes (0x80 is the euro sign, 0xA3 the pound sign); Qt has no codec for that code
// page, so the 32 characters where it differs from Latin-1 are tabled here. Windows call it only
// where a text meets a control. Pure; callable from any thread.

#include <QString>
#include <string>

QString FromCp1252(const std::string& text);
// Characters the code page lacks become "?".
std::string ToCp1252(const QString& text);
