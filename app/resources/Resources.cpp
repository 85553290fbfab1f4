/*
 * Builds the main menu and the two dialog templates as nested tables and hands them out by const
 * reference. Each table is a function-local static, filled on the first call and shared by every
 * later one, so callers may keep the reference while the program runs. Identifiers from the header
 * tie the entries to the code that handles their commands.
 */
#include "app/resources/Resources.h"

// Dialog positions and sizes are in dialog units of the dialog's font.

const MenuTemplate& MainMenuTemplate() {
  // A null label with command 0 is a separator, and an entry with children carries command 0 too.
  // The letter after & is the entry's keyboard mnemonic and must stay unique within its menu:
  // Sharpen uses h because Smooth has S.
  static const MenuTemplate menu{
      IDR_MAINMENU,
      {
          {"&File",
           0,
           {
               {"&New", ID_FILE_NEW, {}},
               {"&Open", ID_FILE_OPEN, {}},
               {"&Save", ID_FILE_SAVE, {}},
               {"Save &As", ID_FILE_SAVEAS, {}},
               {nullptr, 0, {}},
               {"&Import", ID_FILE_IMPORT, {}},
               {"&Export", ID_FILE_EXPORT, {}},
               {nullptr, 0, {}},
               {"E&xit", ID_FILE_EXIT, {}},
           }},
          {"&View",
           0,
           {
               {"&Wireframe", ID_VIEW_WIREFRAME, {}},
               {"&Smooth", ID_VIEW_SMOOTH, {}},
               {"&Passable", ID_VIEW_PASSABLE, {}},
           }},
          {"&Tools",
           0,
           {
               {"&Filter",
                0,
                {
                    {"&Smooth", ID_FILTER_SMOOTH, {}},
                    {"S&harpen", ID_FILTER_SHARPEN, {}},
                }},
               {"&Random", ID_TOOLS_RANDOM, {}},
           }},
          {"&Help",
           0,
           {
               {"&About Scarp", ID_HELP_ABOUT, {}},
           }},
      },
  };
  return menu;
}

// The import dialog is created from this template too, so a changed control or identifier affects
// both.
const DialogTemplate& NewGridDialogTemplate() {
  static const DialogTemplate dialog{
      IDD_NEWGRID,
      "New ScarpField",
      "MS Sans Serif",
      8,
      152,
      50,
      {
          {DialogControlKind::DefaultPushButton, IDOK, "OK", 95, 7, 50, 14},
          {DialogControlKind::PushButton, IDCANCEL, "Cancel", 95, 24, 50, 14},
          {DialogControlKind::StaticText, -1, "Grid scale:", 7, 15, 35, 9},
          {DialogControlKind::DigitsEdit, IDC_GRIDSCALE, "", 44, 13, 17, 12},
          {DialogControlKind::DigitsEdit, IDC_GRIDWIDTH, "", 44, 31, 17, 12},
          {DialogControlKind::DigitsEdit, IDC_GRIDHEIGHT, "", 69, 31, 17, 12},
          {DialogControlKind::StaticText, -1, "X", 63, 33, 8, 10},
          {DialogControlKind::StaticText, -1, "Grid size:", 7, 32, 33, 11},
      },
      nullptr,
  };
  return dialog;
}

const DialogTemplate& AboutBoxTemplate() {
  // AboutPicture() runs while this static is being built, so the picture is complete first and
  // destroyed later, and the stored pointer stays valid.
  static const DialogTemplate dialog{
      IDD_ABOUTBOX,
      "About Scarp",
      "MS Sans Serif",
      8,
      244,
      66,
      {
          {DialogControlKind::DefaultPushButton, IDC_ABOUTOK, "OK", 187, 7, 50, 14},
          {DialogControlKind::StaticText, -1, "Scarp 0.1 ALPHA", 47, 7, 64, 8},
          {DialogControlKind::StaticText, -1, "Free software; no warranty.", 47, 17, 129, 9},
          {DialogControlKind::StaticPicture, -1, "", 7, 7, 35, 32},
          {DialogControlKind::StaticText, -1, "Thanks to:", 7, 42, 64, 8},
          {DialogControlKind::StaticText, -1, "All who sent ideas and fixes.", 7, 52, 129, 8},
      },
      &AboutPicture(),
  };
  return dialog;
}
