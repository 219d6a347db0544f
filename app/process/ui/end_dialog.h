#pragma once
// Ending a dialog the same way whether it runs modal or modeless.
#include <wx/dialog.h>

// Sets the return code, then ends the modal loop of a modal dialog or hides
// a modeless one.
inline void EndDialogWith(wxDialog* dialog, int code) {
  dialog->SetReturnCode(code);
  if (dialog->IsModal())
    dialog->EndModal(code);
  else
    dialog->Hide();
}
