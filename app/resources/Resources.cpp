#include "app/resources/Resources.h"

const MenuTemplate& MainMenuTemplate() { static MenuTemplate t; return t; }
const DialogTemplate& NewGridDialogTemplate() { static DialogTemplate t; return t; }
const DialogTemplate& AboutBoxTemplate() { static DialogTemplate t; return t; }
const PictureTemplate& AboutPicture() { static PictureTemplate t; return t; }
