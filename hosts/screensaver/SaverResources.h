// Resource numbers of the screen saver; shared by its .rc file and its code,
// so plain macros.
#pragma once

#define IDI_SAVER_OWNER 2        // the owner window's icon, also the program's
#define IDI_SAVER_OWNER_SMALL 3  // asked for by the owner's class; not shipped
#define IDB_SAVER_PICTURE 10     // the dialog's picture, 400 x 119
#define IDB_SAVER_PREVIEW 11     // the preview picture, 152 x 112
#define IDC_SAVER_PICTURE 100    // the owner-drawn picture control
#define IDD_SAVER_DIALOG 1000
