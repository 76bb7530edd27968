/*
 * Defines the library's version number and string, both 1.0, with C linkage.
 */
#include "lumora/Version.h"

extern "C" {
const double LumoraSDKVersionNumber = 1.0;
const char LumoraSDKVersionString[] = "1.0";
}
