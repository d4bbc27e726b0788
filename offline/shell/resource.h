// Resource ids of the KavorOffline module.
#pragma once

// Numbers the module's resources and dialog controls for use by name.
#define IDS_PROJNAME 100
#define IDR_KAVOROFFLINE 101
#define IDB_UICTRL 102
#define IDR_UICTRL 103
#define IDD_UICTRL 104
#define IDD_ACTIONAREA 105
#define IDD_IDENTIFICATIONAREA 107
#define IDC_FIRSTLINE 108
// The ids do not follow the lines' order: the third line precedes the second.
#define IDC_THIRDLINE 109
#define IDC_SECONDLINE 110
#define IDI_PRINT 202
