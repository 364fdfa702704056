#pragma once
// <windows.h> as the Windows code of this project includes it: without its
// rarely used parts, and without the min and max macros, which would break
// std::min and std::max. For Windows builds only.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
