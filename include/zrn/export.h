// One export macro for everything the module offers its callers. The module is built with
// hidden visibility, so only what carries ZRN_API is visible from outside.
#pragma once

#if defined(_WIN32)
#  if defined(ZRN_BUILDING_MODULE)
#    define ZRN_API __declspec(dllexport)
#  else
#    define ZRN_API __declspec(dllimport)
#  endif
#else
#  define ZRN_API __attribute__((visibility("default")))
#endif
