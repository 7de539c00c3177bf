/*
 * Forwards both calls to the message sink, keeping no precision itself.
 */
#include "oListModeConsole.hh"

#include "oMessage.hh"

int ListMode_GetConsolePrecision() { return GetConsolePrecision(); }

void ListMode_SetConsolePrecision(int precision) { SetConsolePrecision(precision); }
