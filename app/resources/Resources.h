#pragma once
// app/resources/: the menu, the dialog templates and the About picture, as data.
// The editor's resources as data: the main menu, the two dialog templates, the About picture.

#include <cstdint>

#include "platform/WindowSystem.h"

// Resource identifiers.
constexpr int32_t IDR_MAINMENU = 101;
constexpr int32_t IDD_ABOUTBOX = 102;
constexpr int32_t IDD_NEWGRID = 103;
constexpr int32_t IDB_ABOUTPICTURE = 105;

// Menu commands (WM_COMMAND identifiers).
constexpr uint16_t ID_FILE_NEW = 40018;
constexpr uint16_t ID_FILE_OPEN = 40022;
constexpr uint16_t ID_FILE_SAVE = 40021;
constexpr uint16_t ID_FILE_SAVEAS = 40001;
constexpr uint16_t ID_FILE_IMPORT = 40002;
constexpr uint16_t ID_FILE_EXPORT = 40003;
constexpr uint16_t ID_FILE_EXIT = 40004;
constexpr uint16_t ID_VIEW_WIREFRAME = 40016;
constexpr uint16_t ID_VIEW_SMOOTH = 40017;
constexpr uint16_t ID_VIEW_PASSABLE = 40019;
constexpr uint16_t ID_FILTER_SMOOTH = 40014;
constexpr uint16_t ID_FILTER_SHARPEN = 40015;
constexpr uint16_t ID_TOOLS_RANDOM = 40013;
constexpr uint16_t ID_HELP_ABOUT = 40007;

// Dialog controls.
constexpr int32_t IDC_GRIDSCALE = 1002;   // New-grid dialog: scale
constexpr int32_t IDC_GRIDWIDTH = 1003;   // width in cells
constexpr int32_t IDC_GRIDHEIGHT = 1004;  // height in cells
constexpr int32_t IDC_ABOUTOK = 1004;     // About box: its OK button

const MenuTemplate& MainMenuTemplate();
const DialogTemplate& NewGridDialogTemplate();
const DialogTemplate& AboutBoxTemplate();
const PictureTemplate& AboutPicture();
