// Resource identifiers shared by the resource script and the code.
#pragma once

// String ids: the language file names them by their IDS_ keys, the program by number.
#define IDS_UNINSTTITLE            5101
#define IDS_KALQOXHELP             5102
#define IDS_QOXHELP                5103
#define IDS_WHATSNEW               5104
#define IDS_WHATSNEWNAME           5105
#define IDS_UNINSTALLQOX           5106
#define IDS_UNINSTALLCOMPLETED     5107
#define IDS_UNINSTALLSHOULDDELETE  5108
#define IDS_SETTINGSWARN           5109
#define IDS_CONTINUEUNINSTALL      5110
#define IDS_CANNOTOPENLIST         5120
#define IDS_KALQOXARC              5121
#define IDS_KALQOXZIPARC           5122
#define IDS_QOXRECVOL              5123
#define IDS_HOMEURL                5124
#define IDS_KALQOXDESC             5125
#define IDS_REBOOTREQUIRED         5126
#define IDS_WARN32BIT              5127
#define IDS_INSTREBOOTREQUIRED     5128
#define IDS_INSTHELP1              5130
#define IDS_INSTHELP2              5131
#define IDS_INSTHELP3              5132
#define IDS_INSTHELP4              5133
#define IDS_INSTHELP5              5134
#define IDS_INSTHELP6              5135
#define IDS_BETA                   5150
#define IDS_32BIT                  5151
#define IDS_64BIT                  5152
#define IDS_SINGLETOPITEM          5160

#define QOX_VERSION_MAJOR 7
#define QOX_VERSION_MINOR 0
#define QOX_VERSION_PATCH 3
#define QOX_VERSION_TEXT  "7.0.3"
