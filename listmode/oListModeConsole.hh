#ifndef VELQOR_LISTMODE_OLISTMODECONSOLE_HH
#define VELQOR_LISTMODE_OLISTMODECONSOLE_HH

// Number of significant digits that list-mode lines use on standard output:
// the message sink's console precision (GetConsolePrecision of oMessage), so
// that raising it for the list-mode statistics holds for every later line on
// standard output, list-mode or not, while the log keeps six digits.
int ListMode_GetConsolePrecision();
void ListMode_SetConsolePrecision(int precision);

#endif
