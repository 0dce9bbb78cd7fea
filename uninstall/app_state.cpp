#include "uninstall/app_state.h"

AppStateRecord AppState;
