// Whether an answer's text can be kept exactly as it was signed. The JSON parser drops or
// mangles an unpaired surrogate (in "x\ud800y" it loses the "y"), so a document holding one
// would be stored, compared or fetched as text the service never signed.
#pragma once

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// True when the JSON text holds an unpaired surrogate: a high one not followed by a low one,
// or a low one alone, whether written as a "\u" escape or as a raw UTF-16 unit. An escaped
// backslash ("\\ud800") is not an escape of a surrogate.
bool holds_unpaired_surrogate(const wide_string& json_text);

}  // namespace ZRNConfigManager
