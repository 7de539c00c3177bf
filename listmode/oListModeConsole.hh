#ifndef VELQOR_LISTMODE_OLISTMODECONSOLE_HH
#define VELQOR_LISTMODE_OLISTMODECONSOLE_HH

// Number of significant digits that list-mode lines use on standard output.
// Six at start; the list-mode statistics raise it to ten for the rest of the
// run, while the log copies of their lines keep six digits.
int ListMode_GetConsolePrecision();
void ListMode_SetConsolePrecision(int precision);

#endif
