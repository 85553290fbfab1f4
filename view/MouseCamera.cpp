#include "view/MouseCamera.h"

void BeginDrag(DragButton) {}
void EndDrag(DragButton) {}
void DragTick() {}
