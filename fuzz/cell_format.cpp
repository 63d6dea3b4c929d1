// Cell-format strings come from records (a tab's eighteen looks, a palette's): any bytes read into
// a look must leave a look whose string reads back into the same look, both onto a fresh look and
// onto itself, and writes the same string again.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/CellLook.h"

namespace {

void Require(bool holds, const char* what, const std::string& text) {
  if (holds) return;
  std::fprintf(stderr, "cell_format: %s for \"%s\"\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Fonts and the palette need the application object; it lives as long as the process.
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  TCellLook look;
  SetFontFromString(&look, input);
  const std::string written = StringFromFont(&look);

  TCellLook fresh;
  SetFontFromString(&fresh, written);
  Require(fresh == look, "a fresh look reads the written string differently", input);
  Require(StringFromFont(&fresh) == written, "the written string changes when read again", input);

  TCellLook again = look;
  SetFontFromString(&again, written);
  Require(again == look, "the look changes when its own string is read into it", input);

  (void)look.Font();
  (void)look.TextColor();
  (void)look.BackgroundColor();
  return 0;
}
