// The trader window's "Macro" button: a trade-script window of its own.
#include "backoffice/links/MacroFm.h"
#include "trader/traderwindow/TraderClientFm.h"

void TTraderClientForm::btnMacroClick() {
  Guarded("btnMacroClick", [&] {
    // A window of its own, freed with this one at the end of the run; closing only hides it.
    auto* macros = new TMacroForm(this);
    macros->show();
  });
}
