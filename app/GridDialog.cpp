#include "app/GridDialog.h"

void InitGridDialog(WindowHandle) {}
GridDialogDecision ReadGridDialog(WindowHandle, GridDialogValues&) { return GridDialogDecision::Declined; }
