// Resource numbers of the Sidebar control's library, shared by the resource
// script and the code.
#pragma once

// The panel icon: 16 x 16 pixels, 24 bits.
#define IDB_SIDEBAR_PANEL_ICON 202
