#pragma once
// The picture filters use SSE2 where the compiler targets it (the x86-64
// baseline) and plain C++ elsewhere. PLAYER_PORTABLE_FILTERS builds the
// plain forms on any processor, so that the tests hold them to the same
// results.
#if defined(__SSE2__) && !defined(PLAYER_PORTABLE_FILTERS)
#define PLAYER_FILTERS_SSE2 1
#include <emmintrin.h>
#else
#define PLAYER_FILTERS_SSE2 0
#endif
