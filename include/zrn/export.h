// One export macro for everything the module offers its callers. The module is built with
// hidden visibility, so only what carries ZRN_API is visible from outside. Every public
// header includes this one, so that a C++ caller in an older mode is told what it lacks
// before the compiler stumbles on the later language's constructs.
#pragma once

#if defined(__cplusplus)
#  if (defined(_MSVC_LANG) && _MSVC_LANG < 201703L) || (!defined(_MSVC_LANG) && __cplusplus < 201703L)
#    error "zrnconfigmanager: C++17 required (compile with -std=c++17 or later)"
#  endif
#endif

#if defined(_WIN32)
#  if defined(ZRN_BUILDING_MODULE)
#    define ZRN_API __declspec(dllexport)
#  else
#    define ZRN_API __declspec(dllimport)
#  endif
#else
#  define ZRN_API __attribute__((visibility("default")))
#endif
