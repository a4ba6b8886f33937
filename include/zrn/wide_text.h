// The module's UTF-16 text. Windows callers see wchar_t; on Linux wchar_t is 32 bits, so
// UTF-16 code units are char16_t there. Every wide text of the interface uses this pair,
// which also matches what .NET marshals for a wide string on every platform.
#pragma once

#include "zrn/export.h"

#if defined(_WIN32)
typedef wchar_t zrn_wchar;
#elif defined(__cplusplus)
typedef char16_t zrn_wchar;
#else
#include <uchar.h>
typedef char16_t zrn_wchar;
#endif

#ifdef __cplusplus
#include <string>
namespace ZRNConfigManager {
using wide_string = std::basic_string<zrn_wchar>;
}  // namespace ZRNConfigManager
#endif
