// Every public header includes this first: compiled as an older C++, they
// stop at one clear message instead of a page of errors at the first concept.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "LumoraSDK's headers need C++20 or later: compile with -std=c++20 (or a later standard)"
// A missing include ends the compilation here, before the C++20 code below.
#include "lumora/compile-with-std-c++20"
#endif
